/*
 * Groups plain data and process data as children of one study and stores its date, time and
 * institution. The two kinds share one child list in Data: the separate methods mostly forward to
 * the same child functions, and the kind is worked out from the item's class when a list is asked
 * for or an item is loaded. Saving adds three attributes to what Data writes. Loading reads them
 * back and then also adopts items from two named member nodes, if the file has them.
 */
#include "Data/Study.h"

#include "Base/CaFactory.h"
#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"
#include "Data/ProcessData.h"
#include "Data/StoredDateTime.h"
#include "Data/UnclaimedItem.h"

KRV_DEFINE_ERROR_ID(Study, DATA_ID_IN_USE);
KRV_DEFINE_ERROR_ID(Study, INVALID_DATA_ID);

namespace {

class StudyFactory : public CaFactory<Data>::Factory
{
public:
    StudyFactory() { Data::getFactory().registerFactory(Study::classId(), this); }
    Data* createInstance() override { return new Study; }
};

// These names are part of the stored format: attributes and member nodes in existing files are
// found by exactly this text, so a changed name makes their values unreadable.
const QString dateAttribute = QStringLiteral("m_date");
const QString timeAttribute = QStringLiteral("m_time");
const QString institutionAttribute = QStringLiteral("m_institution");
const QString dataMember = QStringLiteral("m_data");
const QString processDataMember = QStringLiteral("m_processData");

// Depends on isA passing unknown ids up to the base class: a subclass of ProcessData that breaks
// this chain would be listed as plain data. The item must not be null.
bool isProcessData(const Data* item)
{
    return item->isA(ProcessData::classId());
}

} // namespace

KRV_FACTORY_REGISTRATION(StudyFactory)

Study::Study() = default;

// The base is default-constructed instead of copied, so neither children nor other base state come
// from other. Assignment differs: it does run Data's operator.
Study::Study(const Study& other)
    : Data(), m_date(other.m_date), m_time(other.m_time), m_institution(other.m_institution)
{
}

Study& Study::operator=(const Study& other)
{
    if (&other != this) {
        Data::operator=(other);
        m_date = other.m_date;
        m_time = other.m_time;
        m_institution = other.m_institution;
    }
    return *this;
}

Study::~Study()
{
    // Children are let go while the study's own members still exist, before Data's destructor
    // runs.
    removeAllChildren();
}

_krv::StringMixer Study::classId()
{
    return "Study";
}

_krv::StringMixer Study::getClassId() const
{
    return classId();
}

bool Study::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

void Study::setDate(const QDate& date)
{
    m_date = date;
}

void Study::setTime(const QTime& time)
{
    m_time = time;
}

void Study::setInstitution(const QString& institution)
{
    m_institution = institution;
}

// ---- data and process data --------------------------------------------------

void Study::addData(Data* item, const QString& id, bool persistent)
{
    if (!item)
        return;
    // The id argument is only a fallback. An item with id "a" added under "b" remains "a", and
    // getData("b") will not find it through this call.
    if (item->getId().isEmpty()) {
        KRV_WARNING << "Data items with an empty ID are obsolete and should not be attached to a parent.";
        item->setId(id);
    }
    addChild(item, persistent);
}

void Study::addProcessData(ProcessData* item, const QString& id, bool persistent)
{
    if (!item)
        return;
    if (item->getId().isEmpty()) {
        KRV_WARNING
            << "Processdata items with an empty ID are obsolete and should not be attached to a parent.";
        item->setId(id);
    }
    addChild(item, persistent);
}

Data* Study::getData(const QString& id) const
{
    return getChild(id);
}

ProcessData* Study::getProcessData(const QString& id) const
{
    // The cast turns a child of another class into null, so plain data under this id looks the
    // same as no child at all.
    return dynamic_cast<ProcessData*>(getChild(id));
}

QString Study::getDataId(Data* item) const
{
    return getChildId(item);
}

QString Study::getProcessDataId(ProcessData* item) const
{
    return getChildId(item);
}

void Study::getAllData(std::vector<Data*>& items) const
{
    // The vector is emptied even if no child matches. The pointers put in it carry no reference of
    // their own, so they are good only as long as something else holds the items.
    items.clear();
    for (Data* child : getAllChildren()) {
        if (!isProcessData(child))
            items.push_back(child);
    }
}

void Study::getAllProcessData(std::vector<Data*>& items) const
{
    items.clear();
    for (Data* child : getAllChildren()) {
        if (isProcessData(child))
            items.push_back(child);
    }
}

int Study::dataCount() const
{
    return childrenCount();
}

void Study::removeData(Data* item)
{
    removeChild(item);
}

void Study::removeProcessData(ProcessData* item)
{
    removeChild(item);
}

void Study::removeData(const QString& id)
{
    removeChild(getChild(id));
}

void Study::removeProcessData(const QString& id)
{
    removeChild(id);
}

void Study::removeAllData()
{
    removeAllChildren();
}

void Study::removeAllProcessData()
{
    removeAllChildren();
}

bool Study::isDataPersistent(const QString& id) const
{
    return isChildPersistent(id);
}

bool Study::isDataPersistent(Data* item) const
{
    return isChildPersistent(item);
}

bool Study::isProcessDataPersistent(const QString& id) const
{
    return isChildPersistent(id);
}

bool Study::isProcessDataPersistent(ProcessData* item) const
{
    return isChildPersistent(item);
}

void Study::setDataPersistent(Data* item, bool persistent)
{
    setChildPersistent(item, persistent);
}

void Study::setDataPersistent(const QString& id, bool persistent)
{
    setChildPersistent(id, persistent);
}

void Study::setProcessDataPersistent(ProcessData* item, bool persistent)
{
    setChildPersistent(item, persistent);
}

void Study::setProcessDataPersistent(const QString& id, bool persistent)
{
    setChildPersistent(id, persistent);
}

// ---- storage ----------------------------------------------------------------

CaError Study::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    // Reached only after the base part was saved without error, so a failed base save leaves these
    // three attributes out.
    node->writeAttribute(dateAttribute, m_date);
    node->writeAttribute(timeAttribute, m_time);
    node->insertAttribute(institutionAttribute, m_institution);
    return CaError::nullError;
}

CaError Study::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    // Text that neither stored form matches gives a null date or time, and loading goes on without
    // an error.
    m_date = krv::dateFromStoredText(loadAttribute(dateAttribute));
    m_time = krv::timeFromStoredText(loadAttribute(timeAttribute));
    m_institution = loadAttribute(institutionAttribute);
    // Both member nodes are read with the same loadedItems map. This first one takes items of any
    // class, the second process data only.
    error = loadMemberItems(node, dataMember, false, loadedItems);
    if (error != CaError::nullError)
        return error;
    return loadMemberItems(node, processDataMember, true, loadedItems);
}

CaError Study::loadMemberItems(DataTreeNode* node, const QString& name, bool processDataOnly,
                               QMap<QString, Data*>& loadedItems)
{
    const DataTreeNode* holder = node->getMemberNode(name);
    // A file without this member node is normal and counts as success.
    if (!holder)
        return CaError::nullError;
    CaError error;
    for (DataTreeNode* member : holder->getMemberNodes()) {
        Data* item = loadFromNode(member, loadedItems, error);
        // The first failing item ends the load; members added before it remain children of the
        // study.
        if (error != CaError::nullError)
            return error;
        if (!item)
            continue;
        // An item with an empty id gets the member's id while being added. One with an id is added
        // under it and, if its loaded version is below 3, renamed afterwards: a version 2 item "a"
        // in member "b" ends up as "b", a version 3 item stays "a".
        if (!processDataOnly) {
            addData(item, member->getId(), true);
        } else if (auto* result = dynamic_cast<ProcessData*>(item)) {
            addProcessData(result, member->getId(), true);
        } else {
            // Not process data, so it gets no parent here; it is released along with its entries
            // in loadedItems.
            krv::releaseUnclaimedItem(item, loadedItems);
            // Skips the id step below, since the release may have destroyed the item.
            continue;
        }
        // Old items take the id of their member node.
        if (item->getLoadedDataVersion() < 3)
            item->setId(member->getId());
    }
    return CaError::nullError;
}
