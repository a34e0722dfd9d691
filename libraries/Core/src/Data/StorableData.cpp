/*
 * Saves and loads an item as the single top node of a data tree and remembers where its file is
 * and what that file last held. Both directions name the node with the virtual getClassId, so a
 * subclass is written and looked up under its own id. The location, the file's identity, its
 * content digests and its repository place are carried along by copies and assignments.
 */
#include "Data/StorableData.h"

#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"

StorableData::StorableData() = default;

StorableData::StorableData(const StorableData& other)
    : Data(other), m_location(other.m_location), m_storedFile(other.m_storedFile),
      m_storedContent(other.m_storedContent), m_place(other.m_place)
{
}

StorableData& StorableData::operator=(const StorableData& other)
{
    if (&other != this) {
        Data::operator=(other);
        m_location = other.m_location;
        m_storedFile = other.m_storedFile;
        m_storedContent = other.m_storedContent;
        m_place = other.m_place;
    }
    return *this;
}

StorableData::~StorableData() = default;

_krv::StringMixer StorableData::classId()
{
    return "StorableData";
}

_krv::StringMixer StorableData::getClassId() const
{
    return classId();
}

bool StorableData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

void StorableData::setLocation(const krv::URI& location)
{
    // What was read or written at the old location is not at the new one;
    // the repository the item lives in is its place's to say, set where it
    // is read or stored.
    if (location != m_location) {
        // Setting the same location again keeps both records. When the location does change,
        // setStored has to come after this call, or its file and content records are wiped here.
        m_storedFile = krv::FileIdentity();
        m_storedContent = krv::ItemDigests();
    }
    m_location = location;
}

void StorableData::setStored(const krv::FileIdentity& file, const krv::ItemDigests& content,
                             const krv::RepositoryPlace& place)
{
    m_storedFile = file;
    m_storedContent = content;
    m_place = place;
}

MetaInformation StorableData::metaInformation() const
{
    return MetaInformation(getClassId().toQString());
}

CaError StorableData::save(DataTreeIO* io)
{
    if (!io)
        return CaError(invalidDataError, "No tree codec to save the item with.");
    DataTree tree;
    CaError error;
    DataTreeNode* node = tree.getRootNode()->insertChildNode(getClassId().toQString(), error);
    if (error != CaError::nullError)
        return error;
    QMap<QString, QString> savedPaths;
    // The tree is built completely in memory first; an error up to here returns before anything
    // goes to io.
    error = recSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    return tree.write(io, metaInformation());
}

CaError StorableData::load(DataTreeIO* io)
{
    if (!io)
        return CaError(invalidDataError, "No tree codec to load the item with.");
    DataTree tree;
    const CaError error = tree.read(io);
    if (error != CaError::nullError)
        return error;
    const QString id = getClassId().toQString();
    DataTreeNode* node = tree.getRootNode()->getChildNode(id);
    // A file saved by another class ends here, with the item's children still untouched.
    if (!node)
        return CaError(DataTree::TREE_READ_ERROR, "No " + id.toStdString() + " node found in the file!");
    // Old children are dropped only once the tree has been read and the node found. A failure
    // inside recLoad comes too late for that and leaves them gone.
    removeAllChildren();
    QMap<QString, Data*> loadedItems;
    return recLoad(node, loadedItems);
}
