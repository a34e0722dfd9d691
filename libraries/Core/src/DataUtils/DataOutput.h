#pragma once

#include "Data/DataPointer.h"
#include "krvCoreExport.h"

#include <QString>

#include <vector>

class Data;

// Prints the structure below an item to standard output for diagnosis: one
// numbered line per item with the way it was reached, its class, reference
// count and address. An item reached again is printed with a pointer back to
// the line where it first appeared, and expanded there only.
class KRV_CORE_EXPORT DataOutput
{
public:
    // How an item was first reached; the numbers are printed as letters.
    enum Kind {
        TopLevel = 0,
        Child = 1,
        StudyOfPatient = 2,
        DataOfStudy = 3,
        ProcessDataOfStudy = 4,
        RegisteredData = 5,
    };

    struct OutputData
    {
        // Holding the item keeps it alive while printing.
        DataPointer<Data> item;
        QString id;
        int kind = TopLevel;
        int line = 0;
    };

    // Nothing for a null item. With expandRepeats, an item reached again is
    // expanded again too, except below itself.
    static void output(Data* item, bool expandRepeats);

    // Printing leaves every item with the count it had: an item that nobody
    // held stays alive for its owner.
    virtual ~DataOutput();

    DataOutput(const DataOutput&) = delete;
    DataOutput& operator=(const DataOutput&) = delete;

protected:
    explicit DataOutput(bool expandRepeats);

    void startOutput(Data* item);
    // Children first, then the sections of patients, studies and process
    // data, one level deeper.
    virtual void outputData(Data* item);
    virtual void outputPatient(Data* item);
    virtual void outputStudy(Data* item);
    virtual void outputProcessData(Data* item);

    OutputData* findItem(Data* item);
    // The line the item was first printed on; -1 when it was not.
    int itemNumber(Data* item) const;
    // Two blanks per level.
    QString level() const;
    // seeLine >= 0 points back to the first line of the item, unless repeats
    // are expanded.
    void printItem(const OutputData& entry, long seeLine);

private:
    const OutputData* findEntry(const Data* item) const;
    // The item met in a section under the proposed id and kind.
    void visit(Data* item, const QString& id, Kind kind);
    // Records a new entry and prints it, then expands the item.
    void printFirst(Data* item, const QString& id, Kind kind);
    void printLine(const OutputData& entry, long seeLine, bool pointBack);
    bool isBeingExpanded(const Data* item) const;

    std::vector<OutputData> m_printed;
    int m_lineCounter = 0;
    int m_level = 0;
    bool m_expandRepeats = false;
    // The items whose expansion runs, outermost first.
    std::vector<const Data*> m_expanding;
};
