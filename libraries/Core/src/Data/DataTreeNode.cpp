/*
 * Implements reference-counted tree nodes that hold text attributes and two maps of further nodes,
 * children and members, keyed by id. A node owns one reference on each node in its maps, while its
 * links to parent and tree are plain pointers that keep nothing alive. Insertion creates the node
 * itself and derives its path from the parent's. The required and optional attribute reads share
 * one lookup with a content check and differ in what they do when it finds nothing. A node can
 * also be turned into a reference, which is emptied and given the path of another node.
 */
#include "Data/DataTreeNode.h"

#include "Base/Exception.h"

#include <new>
#include <unordered_set>

KRV_DEFINE_ERROR_ID(DataTreeNode, INSERTION_FAILED);
KRV_DEFINE_ERROR_ID(DataTreeNode, ATTRIBUTE_NOT_FOUND);

namespace krv {

// The text already is the value, so this conversion cannot fail.
template <>
bool convertFromString<QString>(const QString& text, QString& value)
{
    value = text;
    return true;
}

template <>
bool convertFromString<std::string>(const QString& text, std::string& value)
{
    // The result is UTF-8, whatever the local encoding is.
    value = text.toStdString();
    return true;
}

} // namespace krv

namespace {

const char* const attributeNotFound = "required attribute id ";
const char* const constraintsViolated = "content constraints violated";

// Compares ranges by hand because QChar::isLetter() would also accept letters outside ASCII, which
// makeIdValid() has to replace.
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Listings append a map's keys or values in key order.
template <typename Value>
void appendKeys(const QMap<QString, Value>& map, std::vector<QString>& ids)
{
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
        ids.push_back(entry.key());
}

template <typename Value, typename Container>
void appendValues(const QMap<QString, Value>& map, Container& values)
{
    for (const Value& value : map)
        values.push_back(value);
}

std::string notFoundMessage(const QString& id)
{
    return attributeNotFound + id.toStdString() + " not found";
}

} // namespace

// The path is a lone slash so that the paths built from it below come out with a single slash
// between ids.
DataTreeNode::DataTreeNode(DataTree* tree)
    : m_dataTree(tree)
    , m_path(QStringLiteral("/"))
    , m_classId(QStringLiteral("Root"))
    , m_id(QStringLiteral("RootNode"))
{
}

DataTreeNode::DataTreeNode(DataTreeNode* parent, const QString& id)
    : m_parent(parent)
    , m_id(id)
{
    KRV_ASSERT(parent != nullptr);
    m_dataTree = parent->m_dataTree;
    // Under the root, id Patient gives "/Patient/", and Study1 below that gives
    // "/Patient/Study1/". The path is put together once, here, and does not follow later changes
    // of the parent.
    m_path = parent->m_path + id + QLatin1Char('/');
}

// The copy shares the child and member nodes instead of cloning them, hence the extra reference on
// each. Those nodes still name other as their parent, and the reference count is not copied, since
// the holders of other do not hold the copy.
DataTreeNode::DataTreeNode(const DataTreeNode& other)
    : m_childNodes(other.m_childNodes)
    , m_memberNodes(other.m_memberNodes)
    , m_attributes(other.m_attributes)
    , m_isReference(other.m_isReference)
    , m_referencePath(other.m_referencePath)
    , m_parent(other.m_parent)
    , m_dataTree(other.m_dataTree)
    , m_path(other.m_path)
    , m_classId(other.m_classId)
    , m_id(other.m_id)
{
    for (const DataTreeNode* node : qAsConst(m_childNodes))
        node->ref();
    for (const DataTreeNode* node : qAsConst(m_memberNodes))
        node->ref();
}

DataTreeNode& DataTreeNode::operator=(const DataTreeNode& other)
{
    if (this == &other)
        return *this;
    // Take the new references before letting go of the old ones: other may
    // be held only through this node's maps.
    for (const DataTreeNode* node : qAsConst(other.m_childNodes))
        node->ref();
    for (const DataTreeNode* node : qAsConst(other.m_memberNodes))
        node->ref();
    // The old maps are set aside so that their nodes are released only after the last read from
    // other, which that release may delete. This node's own reference count stays as it is.
    NodeMap oldChildren = m_childNodes;
    NodeMap oldMembers = m_memberNodes;
    m_childNodes = other.m_childNodes;
    m_memberNodes = other.m_memberNodes;
    m_attributes = other.m_attributes;
    m_isReference = other.m_isReference;
    m_referencePath = other.m_referencePath;
    m_parent = other.m_parent;
    m_dataTree = other.m_dataTree;
    m_path = other.m_path;
    m_classId = other.m_classId;
    m_id = other.m_id;
    for (const DataTreeNode* node : qAsConst(oldChildren))
        node->unref();
    for (const DataTreeNode* node : qAsConst(oldMembers))
        node->unref();
    return *this;
}

DataTreeNode::~DataTreeNode()
{
    releaseNodes();
}

void DataTreeNode::releaseNodes()
{
    // Taken apart level by level with a list instead of letting each
    // deleted node release its own nodes: a deep tree would otherwise need a
    // stack frame per level.
    std::vector<DataTreeNode*> doomed;
    dropNodes(doomed);
    while (!doomed.empty()) {
        DataTreeNode* node = doomed.back();
        doomed.pop_back();
        // The node's own nodes move to the list before it is deleted, so its destructor finds
        // empty maps and does not descend further.
        node->dropNodes(doomed);
        delete node;
    }
}

// Gives up this node's reference on each of its nodes. Those that lose their last one are appended
// to doomed for the caller to delete; the others live on.
void DataTreeNode::dropNodes(std::vector<DataTreeNode*>& doomed)
{
    const NodeMap children = m_childNodes;
    const NodeMap members = m_memberNodes;
    m_childNodes.clear();
    m_memberNodes.clear();
    for (const NodeMap* map : {&children, &members}) {
        for (DataTreeNode* node : *map) {
            // A node that somebody else keeps must not point to this one
            // once it is gone.
            if (node->m_parent == this && node->isShared())
                node->m_parent = nullptr;
            // A node shared by two copies has count 2: the first copy to let go lowers it to 1,
            // the second finds 1 and dooms it.
            if (node->m_refCount <= 1) {
                node->m_refCount = 0;
                doomed.push_back(node);
            } else {
                --node->m_refCount;
            }
        }
    }
}

void DataTreeNode::detachFromTree(const DataTree* tree)
{
    // Copies share nodes, so one node may be met along several ways.
    std::unordered_set<const DataTreeNode*> visited;
    std::vector<DataTreeNode*> pending{this};
    while (!pending.empty()) {
        DataTreeNode* node = pending.back();
        pending.pop_back();
        // Skipping nodes already seen spares shared branches a second walk and would also end the
        // loop if nodes formed a ring.
        if (!visited.insert(node).second)
            continue;
        // Nodes that belong to another tree keep their link, but the walk still goes on through
        // them.
        if (node->m_dataTree == tree)
            node->m_dataTree = nullptr;
        for (DataTreeNode* child : qAsConst(node->m_childNodes))
            pending.push_back(child);
        for (DataTreeNode* member : qAsConst(node->m_memberNodes))
            pending.push_back(member);
    }
}

// Drops nodes and attributes, while id, class id and the node's own path stay. From then on the
// insertions that report an error refuse to add nodes here.
void DataTreeNode::setToReference(const QString& path)
{
    releaseNodes();
    m_attributes.clear();
    m_isReference = true;
    m_referencePath = path;
}

const QString& DataTreeNode::getReferencePath() const
{
    return m_referencePath;
}

bool DataTreeNode::isReference() const
{
    return m_isReference;
}

// The member pointer selects the child or the member map, so both kinds are inserted by the same
// steps. Null comes back only when the node cannot be allocated.
DataTreeNode* DataTreeNode::insertNode(NodeMap DataTreeNode::*map, const QString& id)
{
    auto* node = new (std::nothrow) DataTreeNode(this, id);
    if (!node)
        return nullptr;
    // This is the reference that the map entry owns; releaseNodes() or a later replacement gives
    // it up.
    node->ref();
    NodeMap& nodes = this->*map;
    // Must be read before insert() overwrites the entry, or the reference on the former node could
    // no longer be released.
    DataTreeNode* replaced = nodes.value(id, nullptr);
    nodes.insert(id, node);
    if (replaced)
        replaced->unref();
    return node;
}

// Adds the error report to the plain insertion. The reference test comes first, so a refused call
// changes nothing in the maps.
DataTreeNode* DataTreeNode::insertNode(NodeMap DataTreeNode::*map, const QString& id, CaError& error,
                                       const char* failure)
{
    if (m_isReference) {
        error = CaError(INSERTION_FAILED, "Insertion in a reference node impossible !");
        return nullptr;
    }
    DataTreeNode* node = insertNode(map, id);
    error = node ? CaError::nullError : CaError(INSERTION_FAILED, failure);
    return node;
}

// Does not test whether this is a reference node; only the overload with an error does.
DataTreeNode* DataTreeNode::insertChildNode(const QString& id)
{
    return insertNode(&DataTreeNode::m_childNodes, id);
}

DataTreeNode* DataTreeNode::insertChildNode(const QString& id, CaError& error)
{
    return insertNode(&DataTreeNode::m_childNodes, id, error, "Insertion of child node failed !");
}

DataTreeNode* DataTreeNode::insertMemberNode(const QString& id)
{
    return insertNode(&DataTreeNode::m_memberNodes, id);
}

DataTreeNode* DataTreeNode::insertMemberNode(const QString& id, CaError& error)
{
    return insertNode(&DataTreeNode::m_memberNodes, id, error, "Insertion of member node failed !");
}

CaError DataTreeNode::insertAttribute(const QString& id, const QString& value)
{
    // An attribute already stored under the id is overwritten without notice.
    m_attributes.insert(id, value);
    return CaError::nullError;
}

void DataTreeNode::setClassId(const QString& classId)
{
    m_classId = classId;
}

void DataTreeNode::getChildrenNodes(QVector<DataTreeNode*>& nodes) const
{
    // Appends in id order to what the caller's list already holds. The pointers carry no
    // reference, so they last only as long as somebody holds the nodes.
    appendValues(m_childNodes, nodes);
}

QVector<DataTreeNode*> DataTreeNode::getChildren() const
{
    QVector<DataTreeNode*> nodes;
    getChildrenNodes(nodes);
    return nodes;
}

void DataTreeNode::getChildrenIds(std::vector<QString>& ids) const
{
    appendKeys(m_childNodes, ids);
}

DataTreeNode* DataTreeNode::getChildNode(const QString& id) const
{
    return m_childNodes.value(id, nullptr);
}

void DataTreeNode::getMembersNodes(QVector<DataTreeNode*>& nodes) const
{
    appendValues(m_memberNodes, nodes);
}

QVector<DataTreeNode*> DataTreeNode::getMemberNodes() const
{
    QVector<DataTreeNode*> nodes;
    getMembersNodes(nodes);
    return nodes;
}

void DataTreeNode::getMembersIds(std::vector<QString>& ids) const
{
    appendKeys(m_memberNodes, ids);
}

DataTreeNode* DataTreeNode::getMemberNode(const QString& id) const
{
    return m_memberNodes.value(id, nullptr);
}

void DataTreeNode::getAttributes(std::vector<QString>& values) const
{
    appendValues(m_attributes, values);
}

void DataTreeNode::getAttributesIds(std::vector<QString>& ids) const
{
    appendKeys(m_attributes, ids);
}

bool DataTreeNode::containsAttribute(const QString& id) const
{
    return m_attributes.contains(id);
}

bool DataTreeNode::containsChildNode(const QString& id) const
{
    return m_childNodes.contains(id);
}

bool DataTreeNode::containsMemberNode(const QString& id) const
{
    return m_memberNodes.contains(id);
}

// Null stands both for an absent attribute and for one that breaks the constraints. Otherwise the
// result points into the attribute map and must not be kept across a change of the attributes.
const QString* DataTreeNode::constrainedText(const QString& id, ContentConstraints constraints) const
{
    const auto entry = m_attributes.constFind(id);
    if (entry == m_attributes.constEnd() || !checkContent(entry.value(), constraints))
        return nullptr;
    return &entry.value();
}

// Meant for use after constrainedText() has returned null, since a present attribute is taken to
// have broken its constraints. An absent id "name" gives "required attribute id name not found".
std::string DataTreeNode::missingReason(const QString& id) const
{
    return containsAttribute(id) ? std::string(constraintsViolated) : notFoundMessage(id);
}

QString DataTreeNode::getRequiredAttribute(const QString& id, ContentConstraints constraints) const
{
    const QString* text = constrainedText(id, constraints);
    if (!text)
        throw krv::ParsingError(missingReason(id));
    return *text;
}

QString DataTreeNode::getOptionalAttribute(const QString& id, ContentConstraints constraints) const
{
    const QString* text = constrainedText(id, constraints);
    // Absent and refused attributes both give a null string, where the required read throws.
    return text ? *text : QString();
}

QString DataTreeNode::getAttribute(const QString& id) const
{
    return m_attributes.value(id);
}

const QString& DataTreeNode::getPath() const
{
    return m_path;
}

const QString& DataTreeNode::getClassId() const
{
    return m_classId;
}

const QString& DataTreeNode::getId() const
{
    return m_id;
}

DataTree* DataTreeNode::getDataTree() const
{
    return m_dataTree;
}

QString DataTreeNode::toString(const QString& indent) const
{
    return QString(QLatin1String(""));
}

void DataTreeNode::ref() const
{
    ++m_refCount;
}

// Deletes the node when the last reference goes, so a caller without another reference must not
// touch it afterwards.
void DataTreeNode::unref() const
{
    if (--m_refCount < 1)
        delete this;
}

// Gives a reference back but leaves the node alive even at 0, so that it can be handed to a new
// holder.
void DataTreeNode::unrefNoDelete() const
{
    if (m_refCount > 0)
        --m_refCount;
}

bool DataTreeNode::checkContent(const QString& text, ContentConstraints constraints)
{
    // NotEmpty is the one constraint tested. Text of blanks alone passes it, and without the flag
    // empty text passes too.
    return !(constraints.testFlag(NotEmpty) && text.isEmpty());
}

bool DataTreeNode::checkIdValidity(const QString& id)
{
    return true;
}

// Replaces characters one for one, so the length stays and empty text stays empty. A digit is kept
// except in first place: "1st Scan-2" becomes "_st_Scan_2". Different texts can meet in one id, as
// "a b" and "a-b" both give "a_b", and inserting a second node under the same id replaces the
// first.
QString DataTreeNode::makeIdValid(const QString& text)
{
    QString id = text;
    for (int i = 0; i < id.size(); ++i) {
        const QChar c = id.at(i);
        const bool keep = isAsciiLetter(c) || c == QLatin1Char('_') || (i > 0 && isAsciiDigit(c));
        if (!keep)
            id[i] = QLatin1Char('_');
    }
    return id;
}

QString DataTreeNode::readRequiredAttribute(const QString& id, ContentConstraints constraints) const
{
    QString value;
    // The QString argument picks the overload that fills a value, which does the reading.
    readRequiredAttribute(id, value, constraints);
    return value;
}
