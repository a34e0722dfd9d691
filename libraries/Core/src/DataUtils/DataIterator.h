#pragma once

#include "Base/CaError.h"
#include "krvCoreExport.h"

#include <QString>

#include <vector>

class Data;
class DataVisitor;

// Walks the item graph below a root depth first, in pre-order, along the
// kinds of links a mask selects: children of any item, studies of a
// patient, data and process data of a study, and the items a process data
// item was computed from. Entries are collected afresh at every step, so the
// walk follows the live graph. An iterator holds a reference on every item
// of its path, which keeps them alive.
//
// Because a patient's studies and a study's items are also children, a mask
// with CHILD and one of STUDY, DATA or PROCESS_DATA reaches such an item
// once per kind. An item is never entered again below itself: a process
// data item that names one of its own ancestors does not make the walk
// endless.
class KRV_CORE_EXPORT DataIterator
{
public:
    enum Types {
        CHILD = 1,
        STUDY = 2,
        DATA = 4,
        PROCESS_DATA = 8,
        REFERENCED = 16,
    };
    static constexpr int ALL = CHILD | STUDY | DATA | PROCESS_DATA | REFERENCED;

    // One position: the item (one reference held), its index among the
    // entries of its parent (-1 for the root), its id under the parent for
    // this kind of link (empty for the root and for REFERENCED entries) and
    // the kind (0 for the root and for an entry without item).
    class KRV_CORE_EXPORT DataInfo
    {
    public:
        DataInfo() = default;
        DataInfo(Data* data, int index, const QString& id, int type);
        DataInfo(const DataInfo& other);
        DataInfo& operator=(const DataInfo& other);
        ~DataInfo();

        // Same item, index, id and kind.
        bool operator==(const DataInfo& other) const;

        Data* m_data = nullptr;
        int m_index = -1;
        QString m_id;
        int m_type = 0;
    };

    // Stands nowhere, mask ALL.
    DataIterator();
    // Stands on root; invalid for a null root.
    DataIterator(Data* root, int types);
    DataIterator(const DataIterator& other) = default;
    explicit DataIterator(const DataIterator* other);
    DataIterator& operator=(const DataIterator& other) = default;
    ~DataIterator();

    DataIterator& operator++();
    DataIterator operator++(int);

    // Null when the iterator is invalid; do not dereference it then.
    Data* get() const { return m_current.m_data; }
    Data* operator->() const { return m_current.m_data; }
    Data& operator*() const { return *m_current.m_data; }

    QString id() const { return m_current.m_id; }
    int index() const { return m_current.m_index; }
    bool isValid() const { return m_valid; }
    bool isChild() const { return (m_current.m_type & CHILD) != 0; }
    bool isStudy() const { return (m_current.m_type & STUDY) != 0; }
    bool isData() const { return (m_current.m_type & DATA) != 0; }
    bool isProcessData() const { return (m_current.m_type & PROCESS_DATA) != 0; }
    bool isReferenced() const { return (m_current.m_type & REFERENCED) != 0; }

    // The number of entries of the current item under the mask.
    int noChildren() const;
    // An iterator on the entry with that index, or on the first entry
    // holding item, one level down; invalid (mask ALL) when there is none.
    DataIterator operator[](int n) const;
    DataIterator operator[](Data* item) const;
    // An iterator on the parent position; invalid (mask ALL) at the root.
    DataIterator parent() const;

    // Append an iterator for every position below and including root (mask
    // ALL) whose item is item, whose id is id, or whose item is of the class
    // (or, withSubclasses, derives from it). found is not cleared.
    static void find(Data* item, Data* root, std::vector<DataIterator>& found);
    static void find(const QString& id, Data* root, std::vector<DataIterator>& found);
    static void findClass(const QString& classId, Data* root, std::vector<DataIterator>& found,
                          bool withSubclasses);
    // Applies visitor to every position under the mask, root first, until
    // one visit returns an error, which is returned.
    static CaError visit(Data* root, DataVisitor* visitor, int types);

private:
    // The entries of item under the mask, in order: children, studies, data,
    // process data, registered items. Empties entries first.
    void collectAllData(Data* item, std::vector<DataInfo>& entries) const;
    // An iterator one level below this position, standing on entry.
    DataIterator below(const DataInfo& entry) const;
    // Whether item is on the path from the root down to the last parent.
    bool isOnPath(const Data* item) const;
    // The first of entries from start on whose item is not on the path.
    std::vector<DataInfo>::const_iterator firstEnterable(std::vector<DataInfo>::const_iterator start,
                                                         std::vector<DataInfo>::const_iterator end) const;
    template <class Match>
    static void findWhere(Data* root, std::vector<DataIterator>& found, Match match);

    DataInfo m_current;
    int m_types = ALL;
    bool m_valid = false;
    std::vector<DataInfo> m_parents;
};
