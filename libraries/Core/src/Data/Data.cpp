/*
 * Keeps a tree of reference-counted items, announces its changes through Qt signals and notify,
 * and saves it to and loads it from a DataTree. Children lie in a map keyed by GUID whose entries
 * each hold a reference, while m_parent is a plain link back that unlink clears. Saving runs
 * through recSave, which notes the path of each item written, so that a second meeting with its
 * GUID becomes a reference. Loading runs through loadFromNode and recLoad, which call each other
 * and use a map from paths to items to resolve those references.
 */
#include "Data/Data.h"

#include "Base/CaFactory.h"
#include "Base/Exception.h"
#include "Base/GUID.h"
#include "Base/LogLine.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/UnknownData.h"

#include <QtGlobal>

#include <algorithm>
#include <memory>

const char* const Data::CONTENT_CHANGED = "Data::CONTENT_CHANGED";
const char* const Data::CHILD_ADDED = "Data::CHILD_ADDED";
const char* const Data::CHILD_REMOVED = "Data::CHILD_REMOVED";
const char* const Data::CHILD_RENAMED = "Data::CHILD_RENAMED";

KRV_DEFINE_ERROR_ID(Data, noSuchIdError);
KRV_DEFINE_ERROR_ID_TEXT(Data, idInUseError, "Data::IdInUseError");
KRV_DEFINE_ERROR_ID_TEXT(Data, unableToCreateValidUriError, "Data::UnableToCreateValidUriError");
KRV_DEFINE_ERROR_ID(Data, uriNotValidError);
KRV_DEFINE_ERROR_ID(Data, invalidIdError);
KRV_DEFINE_ERROR_ID(Data, dataAlreadyAddedError);
KRV_DEFINE_ERROR_ID(Data, invalidDataError);
KRV_DEFINE_ERROR_ID(Data, dataNotFoundError);

namespace {

// Saved documents carry these names: after a change here, doLoad would no longer find the values
// in documents written before.
const QString idAttribute = QStringLiteral("Data::m_id");
const QString guidAttribute = QStringLiteral("GUID");
const QString versionAttribute = QStringLiteral("DataVersion");
const QString uriCountAttribute = QStringLiteral("UriNo");

// Numbers start at 0, and the id and the text of one URI share a number: "UriId_0" belongs to
// "Uri_0".
QString uriIdAttribute(quint64 index)
{
    return QStringLiteral("UriId_%1").arg(index);
}

QString uriAttribute(quint64 index)
{
    return QStringLiteral("Uri_%1").arg(index);
}

// Sets a flag for the length of a scope, also when the scope is left by an
// exception.
class FlagScope
{
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    // The flag ends as false whatever it was before, so the inner of two nested scopes on one flag
    // already clears it.
    ~FlagScope() { m_flag = false; }

    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

// How deeply the loads of items are nested in this thread: each item's load
// runs inside its parent's, and a reference can start the load of an item
// elsewhere in the tree.
thread_local int loadNesting = 0;

class LoadNesting
{
public:
    LoadNesting() { ++loadNesting; }
    ~LoadNesting() { --loadNesting; }

    LoadNesting(const LoadNesting&) = delete;
    LoadNesting& operator=(const LoadNesting&) = delete;

    // The constructor has already counted the current load, so MAXIMUM_DEPTH nested loads pass and
    // the next one is refused.
    bool tooDeep() const { return loadNesting > DataTreeNode::MAXIMUM_DEPTH; }
};

// The GUIDs of a load share the load map with the node paths. Paths always
// begin with "/" and these keys never do.
QString guidKey(const QString& guid)
{
    return QStringLiteral("GUID ") + guid;
}

bool isNodePath(const QString& path)
{
    return path.startsWith(QLatin1Char('/'));
}

// The id of the node for a child with the given id: the id itself unless
// another child node of parent has it already, or it would not survive as a
// path section (empty, or holding the separator). Readers take the item's id
// from its attribute, so only references see the node id.
QString childNodeId(const DataTreeNode* parent, const QString& itemId)
{
    QString id = itemId;
    // An item with the id "a/b" gets the node id "a_b", then "a_b_1" and "a_b_2" when those before
    // are taken. The item's own id stays unchanged, as doSave writes it to an attribute.
    id.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (id.isEmpty())
        id = QStringLiteral("_");
    if (!parent->containsChildNode(id))
        return id;
    for (int n = 1;; ++n) {
        const QString numbered = id + QLatin1Char('_') + QString::number(n);
        if (!parent->containsChildNode(numbered))
            return numbered;
    }
}

} // namespace

// ---- child entries --------------------------------------------------------

Data::ChildEntry::ChildEntry(Data* item, bool persistent)
    : item(item), persistent(persistent)
{
    // One reference per entry, given back by the destructor: copying a ChildMap therefore keeps
    // its items alive as long as the copy.
    if (item)
        item->ref();
}

Data::ChildEntry::ChildEntry(const ChildEntry& other)
    : ChildEntry(other.item, other.persistent)
{
}

Data::ChildEntry& Data::ChildEntry::operator=(const ChildEntry& other)
{
    // The new item is referenced before the old one is let go; with the same item on both sides,
    // the other order could delete it in between.
    if (other.item)
        other.item->ref();
    Data* old = item;
    item = other.item;
    persistent = other.persistent;
    if (old)
        old->unref();
    return *this;
}

Data::ChildEntry::~ChildEntry()
{
    if (item)
        item->unref();
}

// ---- construction ---------------------------------------------------------

Data::Data(const QString& id)
    : QObject(), CaSubject(), m_guid(krv::GUID::guid()), m_id(id)
{
}

// The copy shares the child items instead of cloning them, and their m_parent stays as it was. It
// takes the GUID but not the id, the parent or the reference count. Since it has the same GUID,
// one save writes the second of the two as a reference to the first.
Data::Data(const Data& other)
    : QObject(),
      CaSubject(),
      m_children(other.m_children),
      m_uriMap(other.m_uriMap),
      m_guid(other.m_guid),
      m_loadedDataVersion(other.m_loadedDataVersion),
      m_saveBinaryData(other.m_saveBinaryData)
{
}

Data& Data::operator=(const Data& other)
{
    if (&other == this)
        return *this;
    // The copy holds the new children before the old ones are let go. Releasing comes after the
    // last read from other, because other may itself live only through one of the old children.
    ChildMap old = other.m_children;
    old.swap(m_children);
    m_uriMap = other.m_uriMap;
    m_guid = other.m_guid;
    m_loadedDataVersion = other.m_loadedDataVersion;
    m_saveBinaryData = other.m_saveBinaryData;
    releaseChildren(old);
    emit contentChanged();
    notify(CONTENT_CHANGED);
    return *this;
}

Data::~Data()
{
    // Children that someone else still holds outlive this item, so their links to it must be
    // cleared first.
    releaseChildren(m_children);
}

void Data::releaseChildren(ChildMap& children)
{
    // The swap empties the map before any child is unlinked or deleted, so holdsChild finds none
    // of them here and code run by a child's destructor sees no half-released map. The references
    // go when the local map ends. Nothing is announced.
    ChildMap released;
    released.swap(children);
    unlink(released);
}

// Call this once the entries are out of m_children but while released still holds their
// references: earlier, holdsChild would keep the links; later, the children could be gone. A child
// whose m_parent names another item is left alone, as it was added there since.
void Data::unlink(const ChildMap& released)
{
    for (const auto& entry : released) {
        Data* child = entry.second.item;
        // A child that this item still holds keeps its link.
        if (child->m_parent == this && !holdsChild(child))
            child->m_parent = nullptr;
    }
}

// ---- class identity and counting -------------------------------------------

_krv::StringMixer Data::classId()
{
    return "Data";
}

_krv::StringMixer Data::getClassId() const
{
    return classId();
}

bool Data::isA(const _krv::StringMixer& id) const
{
    return id == classId();
}

void Data::ref() const
{
    ++m_refCount;
}

// The item may be gone on return, so a caller must not touch it after giving up its own reference.
void Data::unref() const
{
    if (--m_refCount == 0)
        delete this;
}

void Data::unrefNoDelete() const
{
    int count = m_refCount.load();
    // A failed exchange puts the current value into count, so the loop tries again with it. The
    // count stops at zero instead of going below, and reaching zero does not delete: that is how
    // loadFromNode hands over an item that nobody holds yet.
    while (count > 0 && !m_refCount.compare_exchange_weak(count, count - 1)) {
    }
}

CaError Data::doBinSave(const krv::OpenedFolder* /*folder*/) const
{
    return CaError::nullError;
}

CaFactory<Data, void>& Data::getFactory()
{
    // Built at the first call, so a factory that registers during program start finds the registry
    // ready whatever the order in which source files are initialized.
    static CaFactory<Data, void> registry;
    return registry;
}

Data* Data::createInstance(const QString& classId)
{
    // The caller takes over the bare pointer, which carries no reference of its own; loadFromNode
    // takes null to mean an unknown class.
    return getFactory().create(classId).release();
}

// ---- children -------------------------------------------------------------

CaError Data::addChild(Data* item, bool persistent)
{
    if (!item)
        return CaError::nullError;
    // The entry replaced (the item itself again, or another item with its
    // GUID) is released only after the new one holds its reference.
    ChildMap replaced;
    // The old entry has to leave the map first: try_emplace would keep an entry found under the
    // same GUID and drop the new item and its persistent flag.
    const auto old = m_children.find(item->m_guid);
    if (old != m_children.end())
        replaced.insert(m_children.extract(old));
    m_children.try_emplace(item->m_guid, item, persistent);
    // An item can be a child of several parents, but m_parent names only the one that added it
    // last.
    item->m_parent = this;
    // Runs after the new entry is in place, so that an item added again is found by holdsChild and
    // keeps its link.
    unlink(replaced);
    emit childAdded(item);
    emit contentChanged();
    notify(CHILD_ADDED, item);
    notify(CONTENT_CHANGED);
    return CaError::nullError;
}

void Data::removeChild(Data* item)
{
    if (!item)
        return;
    // The entry's reference moves here, so that the item outlives the
    // announcements of its removal.
    ChildMap removed;
    const auto entry = m_children.find(item->m_guid);
    if (entry != m_children.end())
        removed.insert(m_children.extract(entry));
    // The link is cleared before the signals go out, so listeners already see the item without
    // this parent.
    unlink(removed);
    emit childRemoved(item);
    emit contentChanged();
    notify(CHILD_REMOVED, item);
    notify(CONTENT_CHANGED);
}

void Data::removeChild(const QString& id)
{
    // Ids need not be unique among children, so this removes the first match in the order of
    // GUIDs. Unlike the overload that takes an item, it sends no signal and no notice.
    const auto entry = findChild(id);
    if (entry == m_children.end())
        return;
    ChildMap removed;
    removed.insert(m_children.extract(entry));
    releaseChildren(removed);
}

void Data::removeAllChildren()
{
    releaseChildren(m_children);
}

// A linear search, since the map is ordered by GUID and not by id.
Data::ChildMap::const_iterator Data::findChild(const QString& id) const
{
    for (auto entry = m_children.begin(); entry != m_children.end(); ++entry) {
        if (entry->second.item->m_id == id)
            return entry;
    }
    return m_children.end();
}

bool Data::holdsChild(const Data* item) const
{
    const auto entry = m_children.find(item->m_guid);
    // A copy carries the same GUID as its source, so finding the key is not enough: the pointer
    // must match too.
    return entry != m_children.end() && entry->second.item == item;
}

bool Data::hasChild(const QString& id) const
{
    return findChild(id) != m_children.end();
}

Data* Data::hasChildAndGet(const QString& id) const
{
    const auto entry = findChild(id);
    return entry == m_children.end() ? nullptr : entry->second.item;
}

Data* Data::getChild(const QString& id) const
{
    return hasChildAndGet(id);
}

QString Data::getChildId(Data* item) const
{
    return item ? item->getId() : QString();
}

int Data::childrenCount() const
{
    return static_cast<int>(m_children.size());
}

// The pointers are borrowed: no reference is added, so they are good only while something else
// holds the items.
std::vector<Data*> Data::getAllChildren() const
{
    std::vector<Data*> children;
    getAllChildren(children);
    return children;
}

void Data::getAllChildren(std::vector<Data*>& children) const
{
    children.clear();
    children.reserve(m_children.size());
    for (const auto& entry : m_children)
        children.push_back(entry.second.item);
}

std::vector<Data*> Data::getAllChildrenOfType(const QString& classId) const
{
    std::vector<Data*> children;
    for (const auto& entry : m_children) {
        // Overrides of isA also accept the ids of their base classes, so items of subclasses are
        // included.
        if (entry.second.item->isA(classId))
            children.push_back(entry.second.item);
    }
    return children;
}

std::vector<Data*> Data::getAllChildrenNotOfType(const QList<QString>& classIds) const
{
    std::vector<Data*> children;
    for (const auto& entry : m_children) {
        Data* child = entry.second.item;
        // With an empty list nothing is excluded and the result holds the full set of children.
        const bool excluded = std::any_of(classIds.begin(), classIds.end(),
                                          [child](const QString& id) { return child->isA(id); });
        if (!excluded)
            children.push_back(child);
    }
    return children;
}

bool Data::isChildPersistent(const QString& id) const
{
    const auto entry = findChild(id);
    return entry != m_children.end() && entry->second.persistent;
}

bool Data::isChildPersistent(Data* item) const
{
    if (!item)
        return false;
    const auto entry = m_children.find(item->m_guid);
    return entry != m_children.end() && entry->second.persistent;
}

void Data::setChildPersistent(Data* item, bool persistent)
{
    if (!item)
        return;
    const auto entry = m_children.find(item->m_guid);
    if (entry != m_children.end())
        entry->second.persistent = persistent;
}

void Data::setChildPersistent(const QString& id, bool persistent)
{
    const auto entry = findChild(id);
    // findChild gives a constant iterator, so the entry is reached again through its key, which
    // was found just before.
    if (entry != m_children.end())
        m_children.at(entry->first).persistent = persistent;
}

// ---- identity -------------------------------------------------------------

void Data::setId(const QString& id)
{
    m_id = id;
    // The parent's map is keyed by GUID, so a new id needs no move there. Only the parent in
    // m_parent hears of it, not others that share the item.
    if (m_parent) {
        emit m_parent->childRenamed(this);
        m_parent->notify(CHILD_RENAMED, this);
    }
    emit contentChanged();
}

// ---- URIs -----------------------------------------------------------------

krv::URI Data::getUri(const QString& id) const
{
    return m_uriMap.uri(id);
}

std::vector<krv::URI> Data::getUris() const
{
    std::vector<krv::URI> uris;
    getUris(uris);
    return uris;
}

void Data::getUris(std::vector<krv::URI>& uris) const
{
    std::vector<QString> ids;
    m_uriMap.getIds(ids);
    // Appends to uris, unlike getAllChildren, which clears its vector first.
    for (const QString& id : ids)
        uris.push_back(m_uriMap.uri(id));
}

void Data::getAvailableUriIds(std::vector<QString>& ids) const
{
    m_uriMap.getIds(ids);
}

CaError Data::setUri(const QString& id, const krv::URI& uri)
{
    // Checked before the map is touched, so a bad URI leaves the one stored under the id in place.
    if (!uri.isValid())
        return CaError(uriNotValidError);
    const CaError error = m_uriMap.uriExists(id) ? m_uriMap.replaceUri(id, uri) : m_uriMap.addUri(id, uri);
    return error == CaError::nullError ? error : CaError(noSuchIdError, error);
}

CaError Data::deleteUri(const QString& id)
{
    const CaError error = m_uriMap.removeUri(id);
    return error == CaError::nullError ? error : CaError(noSuchIdError, error);
}

CaError Data::newUri(const QString& id, const QString& codecScheme, const krv::OpenedFolder* folder)
{
    // A used id is refused before a location is made for it.
    if (m_uriMap.uriExists(id))
        return CaError(idInUseError);
    const krv::URI location = UriMap::newLocation(id, codecScheme, folder);
    if (!location.isValid())
        return CaError(unableToCreateValidUriError);
    const CaError error = m_uriMap.addUri(id, location);
    return error == CaError::nullError ? error : CaError(unableToCreateValidUriError, error);
}

// ---- forwarding callbacks -------------------------------------------------

void Data::childAddedCB(CaSubject*, void*, const char*, void* callData)
{
    // The pointer must have entered notify as a Data*, as in addChild. The cast back from void*
    // adjusts nothing, and Data has more than one base, so a pointer to one of those could be
    // misread.
    Data* item = static_cast<Data*>(callData);
    emit childAdded(item);
    notify(CHILD_ADDED, item);
}

void Data::childRemovedCB(CaSubject*, void*, const char*, void* callData)
{
    Data* item = static_cast<Data*>(callData);
    emit childRemoved(item);
    notify(CHILD_REMOVED, item);
}

void Data::childRenamedCB(CaSubject*, void*, const char*, void* callData)
{
    Data* item = static_cast<Data*>(callData);
    emit childRenamed(item);
    notify(CHILD_RENAMED, item);
}

void Data::contentChangedCB(CaSubject*, void*, const char*, void*)
{
    emit contentChanged();
    notify(CONTENT_CHANGED);
}

// ---- attributes of the current node ---------------------------------------

void Data::saveAttribute(const QString& id, const QString& value) const
{
    // Works on the node that recSave sets before it calls doSave(). Without a node the value is
    // dropped silently, while loadAttribute throws in that case.
    if (m_currentNode)
        m_currentNode->insertAttribute(id, value);
}

QString Data::loadAttribute(const QString& id) const
{
    if (!m_currentNode)
        throw krv::ParsingError("required attribute id " + id.toStdString() + " not found");
    return m_currentNode->getRequiredAttribute(id);
}

bool Data::hasAttribute(const QString& id) const
{
    return m_currentNode && m_currentNode->containsAttribute(id);
}

bool Data::hasMember(const QString& id) const
{
    return m_currentNode && m_currentNode->containsMemberNode(id);
}

// ---- saving ---------------------------------------------------------------

void Data::doSave() const
{
}

CaError Data::doSave(DataTreeNode* node, QMap<QString, QString>&) const
{
    node->insertAttribute(idAttribute, m_id);
    node->insertAttribute(guidAttribute, m_guid);
    node->writeAttribute(versionAttribute, DATA_VERSION);
    std::vector<QString> ids;
    m_uriMap.getIds(ids);
    // The count tells doLoad how many pairs to read: two URIs give a count of 2 and the pairs
    // numbered 0 and 1.
    node->writeAttribute(uriCountAttribute, ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        node->insertAttribute(uriIdAttribute(i), ids[i]);
        node->insertAttribute(uriAttribute(i), m_uriMap.uri(ids[i]).toString());
    }
    return CaError::nullError;
}

QString Data::storedClassId() const
{
    // An item whose class was unknown at loading is saved under the class id it came with, so the
    // document does not lose it.
    if (const auto* unknown = dynamic_cast<const UnknownData*>(this))
        return unknown->realClassId();
    return getClassId().toQString();
}

CaError Data::recSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const FlagScope saving(m_saving);
    m_currentNode = node;
    m_saveMap = &savedPaths;

    const auto seen = savedPaths.constFind(m_guid);
    // For an item shared by two parents, the first visit writes it in full, say at "/a/x", and the
    // second turns its node into a reference to "/a/x".
    if (seen != savedPaths.constEnd()) {
        node->setToReference(seen.value());
        return CaError::nullError;
    }
    // Must come before the children are saved: a descendant that leads back to this item then
    // finds the path and ends in a reference instead of recursing without end.
    savedPaths.insert(m_guid, node->getPath());
    node->setClassId(storedClassId());

    doSave();
    CaError error = doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;

    for (const auto& entry : m_children) {
        // An item that is not persistent is passed over together with what lies below it, unless
        // another persistent path leads there.
        if (!entry.second.persistent)
            continue;
        const Data* child = entry.second.item;
        DataTreeNode* childNode = node->insertChildNode(childNodeId(node, child->m_id), error);
        if (error != CaError::nullError)
            return error;
        error = child->recSave(childNode, savedPaths);
        // The first failure ends the save of the whole tree; nodes written until then stay in it.
        if (error != CaError::nullError)
            return error;
    }
    return error;
}

CaError Data::saveToNode(Data* item, DataTreeNode* node, QMap<QString, QString>& savedPaths)
{
    if (!item || !node)
        return CaError(invalidDataError, "No item or no node to save it into.");
    return item->recSave(node, savedPaths);
}

void Data::saveMember(const QString& name, Data* item, DataTreeNode* node,
                      QMap<QString, QString>& savedPaths)
{
    // For a null item no member node is made either, so hasMember can tell its absence when
    // loading.
    if (!item)
        return;
    const CaError error = saveToNode(item, node->insertMemberNode(name), savedPaths);
    // The caller has no way to hear of it: at least leave a trace.
    if (error != CaError::nullError)
        KRV_WARNING << "Saving the member " << name << " failed: " << error.toString();
}

// ---- loading --------------------------------------------------------------

void Data::doLoad()
{
    const DataTreeNode* node = m_currentNode;
    int version = 1;
    node->readAttribute(versionAttribute, version);
    m_loadedDataVersion = version;
    // Versions 1 and 2 do not have their id read here; attachLoadedChild or loadFromNode takes it
    // from the node instead.
    if (version > 2)
        node->readRequiredAttribute(idAttribute, m_id);

    QString guid;
    // An item stored without a GUID gets a new one, since child maps and saving tell items apart
    // by it.
    m_guid = node->readAttribute(guidAttribute, guid) ? guid : krv::GUID::guid();

    m_uriMap.clear();
    quint64 count = 0;
    node->readRequiredAttribute(uriCountAttribute, count);
    for (quint64 i = 0; i < count; ++i) {
        QString id;
        QString text;
        node->readRequiredAttribute(uriIdAttribute(i), id);
        node->readRequiredAttribute(uriAttribute(i), text);
        // Invalid URIs and repeated ids are skipped.
        m_uriMap.addUri(id, krv::URI(text));
    }
}

CaError Data::doLoad(DataTreeNode*, QMap<QString, Data*>&)
{
    return CaError::nullError;
}

CaError Data::recLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    const LoadNesting nesting;
    if (nesting.tooDeep()) {
        return CaError(invalidDataError, "The items at " + node->getPath().toStdString()
                                             + " are nested more than "
                                             + std::to_string(DataTreeNode::MAXIMUM_DEPTH)
                                             + " levels deep; the file was not written by this system.");
    }
    // loadFromNode reads this flag to tell an ancestor still being loaded from an item that is
    // finished and may be shared.
    const FlagScope loading(m_loading);
    m_currentNode = node;
    m_loadMap = &loadedItems;
    // Entered before the children are loaded, so that a reference from below to this item is found
    // and refused instead of loading it a second time.
    loadedItems.insert(node->getPath(), this);

    doLoad();
    // Possible only after doLoad has read the GUID, and needed before the children load, so that a
    // descendant with the same GUID is the one to get a new one.
    claimGuid(loadedItems);
    CaError error = doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;

    for (DataTreeNode* childNode : node->getChildren()) {
        Data* child = loadFromNode(childNode, loadedItems, error);
        if (error != CaError::nullError)
            return error;
        // Null without an error stands for a bad reference, already logged: that place is left out
        // and the load goes on.
        if (child)
            attachLoadedChild(child, childNode);
    }
    emit contentChanged();
    notify(CONTENT_CHANGED);
    return CaError::nullError;
}

void Data::attachLoadedChild(Data* child, const DataTreeNode* childNode)
{
    // An item shared by several parents comes back at each of its places:
    // once in full and elsewhere through references. It belongs to all of
    // them; only the first place may give an old item its id.
    if (holdsChild(child))
        return;
    // An item of version 2 in a node "scan" gets the id "scan". This comes before addChild gives
    // it a parent, so no rename is announced.
    if (!child->m_parent && child->m_loadedDataVersion < 3)
        child->setId(childNode->getId());
    // Only persistent children are written, so a loaded one is marked persistent again and the
    // next save keeps it.
    addChild(child, true);
}

void Data::claimGuid(QMap<QString, Data*>& loadedItems)
{
    const auto holder = loadedItems.constFind(guidKey(m_guid));
    // Two items with one GUID would push each other out of a parent's child map, and a save would
    // write the second as a mere reference to the first.
    if (holder != loadedItems.constEnd() && holder.value() != this) {
        const QString taken = m_guid;
        m_guid = krv::GUID::guid();
        KRV_WARNING << "The item at " << m_currentNode->getPath() << " carries the GUID " << taken
                    << " of an item loaded before it; it was given the new GUID " << m_guid << ".";
    }
    loadedItems.insert(guidKey(m_guid), this);
}

void Data::logBadReference(const QString& path)
{
    KRV_WARNING << "Bad reference path found in the data tree!" << " (" << path << ")";
}

DataTreeNode* Data::referredNode(DataTreeNode* reference)
{
    const DataTree* tree = reference->getDataTree();
    if (!tree)
        return nullptr;
    CaError error;
    DataTreeNode* target = tree->getNode(reference->getReferencePath(), error);
    // A reference to another reference is refused, so the call that loadFromNode makes to itself
    // for the target goes just one step deep.
    if (!target || target->isReference())
        return nullptr;
    // An item cannot contain itself, so a target above the reference in the tree is refused before
    // its load starts.
    for (DataTreeNode* ancestor = reference->getParent(); ancestor; ancestor = ancestor->getParent()) {
        if (ancestor == target)
            return nullptr;
    }
    return target;
}

Data* Data::loadFromNode(DataTreeNode* node, QMap<QString, Data*>& loadedItems, CaError& error)
{
    error = CaError::nullError;
    if (!node)
        return nullptr;

    const bool reference = node->isReference();
    const QString& path = reference ? node->getReferencePath() : node->getPath();
    // The map also holds GUID keys. The test keeps a reference whose text looks like such a key
    // from picking up an item through it.
    const auto loaded = isNodePath(path) ? loadedItems.constFind(path) : loadedItems.constEnd();
    if (loaded != loadedItems.constEnd()) {
        // An item still being loaded is an ancestor of this place: taking
        // it here would make it its own descendant.
        if (loaded.value() && loaded.value()->m_loading) {
            logBadReference(path);
            return nullptr;
        }
        // Places that refer to the same path get the same object, which restores the sharing that
        // recSave wrote as references.
        return loaded.value();
    }
    if (reference) {
        DataTreeNode* target = referredNode(node);
        if (!target) {
            logBadReference(path);
            return nullptr;
        }
        // The target comes later in the tree and is loaded now, under its own path. When the walk
        // reaches its node, the map already has the item and it is not loaded twice.
        return loadFromNode(target, loadedItems, error);
    }

    const QString classId = node->getClassId();
    Data* created = createInstance(classId);
    if (!created) {
        KRV_WARNING << "Unknown Data item (" << classId << ") encountered in the data tree!";
        created = new UnknownData(classId);
    }
    // The loader's hold on the new item for the length of its load; a
    // failed load or an exception deletes the item through it.
    const auto release = [](Data* item) { item->unref(); };
    created->ref();
    std::unique_ptr<Data, decltype(release)> item(created, release);

    error = item->recLoad(node, loadedItems);
    if (error != CaError::nullError)
        return nullptr;
    // Covers old items whose caller does not go on to attachLoadedChild, which sets the id for
    // children.
    if (item->m_loadedDataVersion < 3 && item->m_id.isEmpty())
        item->setId(node->getId());
    // An ordinary unref here could delete the item, as the caller holds no reference yet. It is
    // returned without the loader's reference, and the caller must take one, as addChild does
    // through its entry.
    item->unrefNoDelete();
    return item.release();
}
