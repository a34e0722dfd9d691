#pragma once

#include "Base/CaError.h"
#include "Base/CaSubject.h"
#include "Data/UriMap.h"
#include "krvBase/StringMixer.h"
#include "krvCoreExport.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <map>
#include <string>
#include <vector>

class DataTreeNode;

namespace krv {
class OpenedFolder;
}

template <class T, class K>
class CaFactory;

// Base of every data item: patients, studies, scans, segmentations,
// configurations. An item has a free-text id (its name under its parent), a
// GUID that identifies it across saves, a class id, URIs of its binary data,
// and child items, each with a flag that decides whether the child is stored
// with the item. Items are reference-counted and delete themselves when the
// last holder lets go. Every change is announced first as a Qt signal, then
// as a subject event.
class KRV_CORE_EXPORT Data : public QObject, public CaSubject
{
    Q_OBJECT

public:
    static const char* const CONTENT_CHANGED;
    static const char* const CHILD_ADDED;
    static const char* const CHILD_REMOVED;
    static const char* const CHILD_RENAMED;

    // The version of the stored form this program writes.
    static constexpr int DATA_VERSION = 3;

    static const std::string& noSuchIdError;
    static const std::string& idInUseError;
    static const std::string& unableToCreateValidUriError;
    static const std::string& uriNotValidError;
    static const std::string& invalidIdError;
    static const std::string& dataAlreadyAddedError;
    static const std::string& invalidDataError;
    static const std::string& dataNotFoundError;

    explicit Data(const QString& id = QString());
    // Shares the children and copies URIs, GUID, loaded version and binary
    // flag; the copy has an empty id, no parent, no observers and count 0.
    Data(const Data& other);
    // Takes children, URIs, GUID, loaded version and binary flag of other;
    // keeps its own id, parent, count and observers. Announces the change.
    Data& operator=(const Data& other);

    ~Data() override;

    virtual _krv::StringMixer getClassId() const;
    virtual bool isA(const _krv::StringMixer& classId) const;
    virtual void ref() const;
    // Deletes the item when the count reaches 0.
    virtual void unref() const;
    // Writes the item's binary data; items without any have nothing to do.
    // folder, where given, is the folder the caller writes in (a store's,
    // as compared): a file that lies directly in it is written through it,
    // and a file named anew without a store is named there.
    virtual CaError doBinSave(const krv::OpenedFolder* folder = nullptr) const;

protected:
    // Runs before the tree form is written.
    virtual void doSave() const;
    // Writes the base attributes; subclasses call it first, then write theirs.
    virtual CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const;
    // Reads the base attributes from the current node; overrides call it first.
    virtual void doLoad();
    // Reads the subclass's own attributes.
    virtual CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems);
    // Required read of an attribute of the current node: throws
    // krv::ParsingError when it is absent.
    virtual QString loadAttribute(const QString& id) const;

public:
    static _krv::StringMixer classId();
    // The registry of item factories, keyed by class id.
    static CaFactory<Data, void>& getFactory();
    // A new item of the class, with count 0, for the caller to take over;
    // null when no factory knows the class.
    static Data* createInstance(const QString& classId);

    // ---- children -------------------------------------------------------
    // Enters the item under its GUID (replacing an entry of that GUID) with
    // one reference, and makes this item its parent. Never fails.
    CaError addChild(Data* item, bool persistent);
    // Announces the removal even when the item was no child.
    void removeChild(Data* item);
    // The first child with the id, silently.
    void removeChild(const QString& id);
    void removeAllChildren();
    bool hasChild(const QString& id) const;
    // The first child with the id in GUID order, or null.
    Data* hasChildAndGet(const QString& id) const;
    Data* getChild(const QString& id) const;
    QString getChildId(Data* item) const;
    int childrenCount() const;
    // Listings come in the order of the children's GUIDs.
    std::vector<Data*> getAllChildren() const;
    void getAllChildren(std::vector<Data*>& children) const;
    std::vector<Data*> getAllChildrenOfType(const QString& classId) const;
    std::vector<Data*> getAllChildrenNotOfType(const QList<QString>& classIds) const;
    bool isChildPersistent(const QString& id) const;
    bool isChildPersistent(Data* item) const;
    void setChildPersistent(Data* item, bool persistent);
    void setChildPersistent(const QString& id, bool persistent);

    // ---- identity and flags ---------------------------------------------
    QString getId() const { return m_id; }
    // Announced to the parent as a rename, then as this item's change.
    void setId(const QString& id);
    QString getGUID() const { return m_guid; }
    int getLoadedDataVersion() const { return m_loadedDataVersion; }
    bool requestsSaveBinaryData() const { return m_saveBinaryData; }
    void saveBinaryData(const bool& save) { m_saveBinaryData = save; }

    // ---- reference counting ---------------------------------------------
    // Lowers the count if it is above 0; never deletes.
    void unrefNoDelete() const;
    int getRefCount() const { return m_refCount; }
    bool isReferenced() const { return m_refCount > 0; }
    bool isShared() const { return m_refCount > 1; }

    // ---- URIs of the binary data ----------------------------------------
    krv::URI getUri(const QString& id) const;
    std::vector<krv::URI> getUris() const;
    // Appends, in id order.
    void getUris(std::vector<krv::URI>& uris) const;
    void getAvailableUriIds(std::vector<QString>& ids) const;
    CaError setUri(const QString& id, const krv::URI& uri);
    CaError deleteUri(const QString& id);
    // A fresh location for binary data under id, read with the codec: in
    // folder where one is given (the folder the caller writes the item's
    // files in), else in the local patient repository (UriMap::newLocation).
    CaError newUri(const QString& id, const QString& codecScheme, const krv::OpenedFolder* folder = nullptr);

    // Subject callbacks that re-announce another subject's events as this
    // item's own.
    void childAddedCB(CaSubject* subject, void* userData, const char* event, void* callData);
    void childRemovedCB(CaSubject* subject, void* userData, const char* event, void* callData);
    void childRenamedCB(CaSubject* subject, void* userData, const char* event, void* callData);
    void contentChangedCB(CaSubject* subject, void* userData, const char* event, void* callData);

signals:
    void contentChanged();
    void childAdded(Data* item);
    void childRemoved(Data* item);
    void childRenamed(Data* item);

protected:
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }

    // ---- saving and loading item trees ----------------------------------
    // Writes this item and its persistent children into node; an item met
    // before in the same save becomes a reference to its first node.
    CaError recSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const;
    // Loads this already created item and its children from node.
    CaError recLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems);
    static CaError saveToNode(Data* item, DataTreeNode* node, QMap<QString, QString>& savedPaths);
    // The item of node: created by its class id (an UnknownData when no
    // factory knows it) and loaded, or the item a reference or an earlier
    // visit already gave. The new item has count 0: the caller takes it over.
    // Null with the error of a failed load, or null without error for a
    // reference that cannot be followed.
    static Data* loadFromNode(DataTreeNode* node, QMap<QString, Data*>& loadedItems, CaError& error);
    // Writes item, if any, into a member node of that name.
    static void saveMember(const QString& name, Data* item, DataTreeNode* node,
                           QMap<QString, QString>& savedPaths);

    // Act on the node that the item is being saved into or loaded from.
    void saveAttribute(const QString& id, const QString& value) const;
    bool hasAttribute(const QString& id) const;
    bool hasMember(const QString& id) const;

private:
    // A parent's hold on a child: one reference on the item for as long as
    // the entry holds it.
    class ChildEntry
    {
    public:
        ChildEntry() = default;
        ChildEntry(Data* item, bool persistent);
        ChildEntry(const ChildEntry& other);
        ChildEntry& operator=(const ChildEntry& other);
        ~ChildEntry();

        Data* item = nullptr;
        bool persistent = false;
    };
    using ChildMap = std::map<QString, ChildEntry>;

    ChildMap::const_iterator findChild(const QString& id) const;
    // Empties children; their entries are released when this returns.
    void releaseChildren(ChildMap& children);
    // Clears the parent link of the released children that point here and
    // that this item no longer holds.
    void unlink(const ChildMap& released);
    // The class id the item's node is written under.
    QString storedClassId() const;
    // Whether item is entered here under its GUID.
    bool holdsChild(const Data* item) const;
    // Attaches the item that a child node of node gave during a load.
    void attachLoadedChild(Data* child, const DataTreeNode* childNode);
    // The node a reference node leads to, or null when it cannot be
    // followed: no such node, a reference again, or one of its own ancestors.
    static DataTreeNode* referredNode(DataTreeNode* reference);
    static void logBadReference(const QString& path);
    // Enters the item's GUID among those of the load; one that an item
    // loaded before already holds is replaced by a fresh one, so that
    // neither item takes the other's place.
    void claimGuid(QMap<QString, Data*>& loadedItems);

    mutable bool m_loading = false;
    mutable bool m_saving = false;
    mutable DataTreeNode* m_currentNode = nullptr;
    mutable QMap<QString, QString>* m_saveMap = nullptr;
    QMap<QString, Data*>* m_loadMap = nullptr;
    ChildMap m_children;
    // Atomic because data pointers to an item are copied into and released
    // in the segmentation worker thread by queued calls.
    mutable std::atomic<int> m_refCount{0};
    UriMap m_uriMap;
    QString m_guid;
    Data* m_parent = nullptr;
    int m_loadedDataVersion = -1;
    bool m_saveBinaryData = false;
    QString m_id;
};
