#pragma once

#include "Data/Data.h"
#include "Data/DataPointer.h"
#include "DataItems/PointsCollectionData.h"
#include "krvCoreExport.h"

#include <string>
#include <vector>

// Lines held as named point collections, in insertion order, each stored as
// a member item of the item's node under "PC_<position>". The collections
// are shared, not copied, and the names are not stored: a loaded entry is
// named after its member node. Every change is announced as
// Data::CONTENT_CHANGED.
class KRV_CORE_EXPORT LinesAsPointsCollectionsData : public Data
{
public:
    // Exported for observers; no operation of the item sends it.
    static const char* const POINTSCOLLECTIONS_CHANGED;

    LinesAsPointsCollectionsData();
    // Shares the collections of other.
    LinesAsPointsCollectionsData(const LinesAsPointsCollectionsData& other);
    LinesAsPointsCollectionsData& operator=(const LinesAsPointsCollectionsData& other) = delete;
    ~LinesAsPointsCollectionsData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // Names need not be unique; an empty one becomes " ". A null collection
    // is refused: the item could no longer be stored.
    bool addPointsCollection(krv::PointsCollectionData* collection, const std::string& name);
    krv::PointsCollectionData* getPointsCollection(const int& index) const;
    krv::PointsCollectionData* getPointsCollection(const std::string& name) const;
    // The caller keeps the index below the count.
    krv::PointsCollectionData* operator[](unsigned int index);
    const krv::PointsCollectionData* operator[](unsigned int index) const;
    int getNumberOfPointsCollections() const;
    // Both replace what the vectors held.
    void getAllPointsCollections(std::vector<krv::PointsCollectionData*>& collections) const;
    void getAllPointsCollections(std::vector<krv::PointsCollectionData*>& collections,
                                 std::vector<std::string>& names) const;
    // The entry keeps its name; a null collection is refused.
    bool setPointsCollection(const int& index, krv::PointsCollectionData* collection);
    bool setPointsCollection(const std::string& name, krv::PointsCollectionData* collection);
    bool removePointsCollection(const int& index);
    bool removePointsCollection(std::string name);
    bool removeLastPointsCollection();
    bool removeAllPointsCollections();

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // Appends the collections of the node's member items; members of other
    // classes are left out without being loaded.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    struct Entry
    {
        std::string name;
        DataPointer<krv::PointsCollectionData> collection;
    };

    std::string createPCName(unsigned int index) const;
    int findPointsCollection(const std::string& name) const;
    bool checkedIndex(int index) const;
    static bool refuseNull(const krv::PointsCollectionData* collection);
    // Whether the member node stores, or refers to, a points collection.
    static bool storesCollection(const DataTreeNode* member);
    void announce();

    std::vector<Entry> m_entries;
    // Collections added since creation or the last emptying; stored, but
    // nothing depends on it.
    unsigned int m_nextPCIndex = 0;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createLinesAsPointsCollectionsDataFactory();
