#pragma once

#include "Data/Data.h"
#include "krvCoreExport.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <string>
#include <vector>

class ProcessData;

// What was recorded for a patient in one examination: plain data items
// (images, scans) and process data items (results derived from them). Both
// are ordinary children of the study; a child whose class is process data is
// one, every other child is a data item.
class KRV_CORE_EXPORT Study : public Data
{
public:
    static const std::string& DATA_ID_IN_USE;
    static const std::string& INVALID_DATA_ID;

    Study();
    // A fresh item with the date, time and institution of other.
    Study(const Study& other);
    Study& operator=(const Study& other);
    ~Study() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    const QDate& getDate() const { return m_date; }
    void setDate(const QDate& date);
    const QTime& getTime() const { return m_time; }
    void setTime(const QTime& time);
    const QString& getInstitution() const { return m_institution; }
    void setInstitution(const QString& institution);

    // An item without id of its own is given id (with a warning: such items
    // are obsolete); an item with an id keeps it.
    void addData(Data* item, const QString& id, bool persistent);
    void addProcessData(ProcessData* item, const QString& id, bool persistent);
    // The child with the id, of any class.
    Data* getData(const QString& id) const;
    // Null when no child has the id or that child is no process data.
    ProcessData* getProcessData(const QString& id) const;
    QString getDataId(Data* item) const;
    QString getProcessDataId(ProcessData* item) const;
    // Empty the vector, then list the children of that kind in child order.
    void getAllData(std::vector<Data*>& items) const;
    void getAllProcessData(std::vector<Data*>& items) const;
    // Data and process data together.
    int dataCount() const;

    void removeData(Data* item);
    void removeProcessData(ProcessData* item);
    // Removal by item, with its announcements.
    void removeData(const QString& id);
    // Removal by id, silent.
    void removeProcessData(const QString& id);
    // Both remove every child, data and process data alike.
    void removeAllData();
    void removeAllProcessData();

    bool isDataPersistent(const QString& id) const;
    bool isDataPersistent(Data* item) const;
    bool isProcessDataPersistent(const QString& id) const;
    bool isProcessDataPersistent(ProcessData* item) const;
    void setDataPersistent(Data* item, bool persistent);
    void setDataPersistent(const QString& id, bool persistent);
    void setProcessDataPersistent(ProcessData* item, bool persistent);
    void setProcessDataPersistent(const QString& id, bool persistent);

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    // Items that a file holds in the member node of that name; process data
    // only, or any class.
    CaError loadMemberItems(DataTreeNode* node, const QString& name, bool processDataOnly,
                            QMap<QString, Data*>& loadedItems);

    QDate m_date;
    QTime m_time;
    QString m_institution;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createStudyFactory();
