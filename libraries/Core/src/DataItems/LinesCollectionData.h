#pragma once

#include "Data/Data.h"
#include "Line3d.h"
#include "krvCoreExport.h"

#include <string>
#include <vector>

// Named 3D lines in insertion order, stored as attributes of the item's
// node. Names are found by exact comparison, the first match winning; a
// stored name is read back up to its first blank. Every change is announced
// as Data::CONTENT_CHANGED.
class KRV_CORE_EXPORT LinesCollectionData : public Data
{
public:
    struct Line
    {
        std::string name;
        Line3d line;
    };

    // Exported for observers; no operation of the item sends it.
    static const char* const LINES_CHANGED;

    LinesCollectionData();
    LinesCollectionData(const LinesCollectionData& other);
    LinesCollectionData& operator=(const LinesCollectionData& other);
    ~LinesCollectionData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // Replaces the line of an existing name, appends one of a new name, and
    // gives a line without name the first free name "Line_<k>".
    bool addLine(const Line3d& line, const std::string& name);
    bool getLine(const int& index, Line3d& line) const;
    bool getLine(const std::string& name, Line3d& line) const;
    // Empty for an index out of range.
    std::string getName(int index) const;
    int getNumberOfLines() const;
    bool setLine(const int& index, const Line3d& line);
    bool setLine(const std::string& name, const Line3d& line);
    bool removeLine(const int& index);
    bool removeLine(const std::string& name);
    bool removeAllLines();

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // A line whose name or geometry cannot be read is skipped.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    std::string createLineId() const;
    // The index of the first line of that name, or -1.
    int findLine(const std::string& name) const;
    // The index itself when it is in range, or -1 after logging.
    int checkedIndex(int index) const;
    // The index of the name, or -1 after logging.
    int checkedName(const std::string& name) const;
    void announce();

    std::vector<Line> m_lines;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createLinesCollectionDataFactory();
