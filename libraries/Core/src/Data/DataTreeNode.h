#pragma once

#include "Base/CaError.h"
#include "krvBase/QtStreamOperators.h"
#include "krvCoreExport.h"

#include <QFlags>
#include <QMap>
#include <QString>
#include <QVector>

#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

class DataTree;

namespace krv {

// Hook of the typed attribute reads: turns an attribute text into a value
// directly, without a stream. Returns false to let the stream read it.
template <typename T>
bool convertFromString(const QString& text, T& value)
{
    return false;
}

// Texts are taken whole: a stream would stop at the first blank.
template <>
KRV_CORE_EXPORT bool convertFromString<QString>(const QString& text, QString& value);
template <>
KRV_CORE_EXPORT bool convertFromString<std::string>(const QString& text, std::string& value);

} // namespace krv

// One node of a data tree: an id under its parent, the class id of the item
// it stores, text attributes, child nodes (child items) and member nodes
// (member objects of the item). A node that stands for an item written
// elsewhere in the same tree is a reference node holding only that node's
// path. Nodes are reference-counted: every map entry that holds a node, and
// the tree for its root, counts once; the node deletes itself, and with it
// every node below that nobody else holds, when the last holder lets go.
class KRV_CORE_EXPORT DataTreeNode
{
public:
    enum ContentConstraint {
        NotEmpty = 1,
    };
    Q_DECLARE_FLAGS(ContentConstraints, ContentConstraint)

    static const std::string& INSERTION_FAILED;
    static const std::string& ATTRIBUTE_NOT_FOUND;

    // How many levels of nodes a tree may have below its root. Files come
    // from elsewhere: walks over deeper trees would exhaust the stack long
    // before the memory, and no item tree of this system comes near it.
    static constexpr int MAXIMUM_DEPTH = 256;

    // The root node of tree.
    explicit DataTreeNode(DataTree* tree);
    // A node under parent (not null), not yet entered in any of its maps.
    DataTreeNode(DataTreeNode* parent, const QString& id);
    // Shares the child and member nodes of other; the copy has count 0.
    DataTreeNode(const DataTreeNode& other);
    // Copies all but the reference count.
    DataTreeNode& operator=(const DataTreeNode& other);

    virtual ~DataTreeNode();

    // Drops all content for good and keeps only the path referred to.
    virtual void setToReference(const QString& path);
    virtual const QString& getReferencePath() const;
    virtual bool isReference() const;

    // The new node belongs to this node's map; an entry under the same id is
    // replaced. These two forms add even to a reference node.
    virtual DataTreeNode* insertChildNode(const QString& id);
    // Refuses a reference node: null and INSERTION_FAILED.
    virtual DataTreeNode* insertChildNode(const QString& id, CaError& error);
    virtual DataTreeNode* insertMemberNode(const QString& id);
    virtual DataTreeNode* insertMemberNode(const QString& id, CaError& error);
    virtual CaError insertAttribute(const QString& id, const QString& value);
    virtual void setClassId(const QString& classId);

    // Listings come in id order and append to what the container holds.
    virtual void getChildrenNodes(QVector<DataTreeNode*>& nodes) const;
    virtual QVector<DataTreeNode*> getChildren() const;
    virtual void getChildrenIds(std::vector<QString>& ids) const;
    virtual DataTreeNode* getChildNode(const QString& id) const;
    virtual void getMembersNodes(QVector<DataTreeNode*>& nodes) const;
    virtual QVector<DataTreeNode*> getMemberNodes() const;
    virtual void getMembersIds(std::vector<QString>& ids) const;
    virtual DataTreeNode* getMemberNode(const QString& id) const;
    virtual void getAttributes(std::vector<QString>& values) const;
    virtual void getAttributesIds(std::vector<QString>& ids) const;
    virtual bool containsAttribute(const QString& id) const;
    virtual bool containsChildNode(const QString& id) const;
    virtual bool containsMemberNode(const QString& id) const;
    // Throws krv::ParsingError when absent or when the constraints fail.
    virtual QString getRequiredAttribute(const QString& id,
                                         ContentConstraints constraints = ContentConstraints()) const;
    // A null text when absent or when the constraints fail.
    virtual QString getOptionalAttribute(const QString& id,
                                         ContentConstraints constraints = ContentConstraints()) const;
    // A null text when absent.
    virtual QString getAttribute(const QString& id) const;
    virtual const QString& getPath() const;
    virtual const QString& getClassId() const;
    virtual const QString& getId() const;
    virtual DataTree* getDataTree() const;
    // Nodes have no text form: always empty.
    virtual QString toString(const QString& indent) const;

    void ref() const;
    // Deletes the node when the count falls below 1.
    void unref() const;
    void unrefNoDelete() const;
    int getRefCount() const { return m_refCount; }
    bool isReferenced() const { return m_refCount > 0; }
    bool isShared() const { return m_refCount > 1; }
    DataTreeNode* getParent() { return m_parent; }

    static bool checkContent(const QString& text, ContentConstraints constraints);
    static bool checkIdValidity(const QString& id);
    // ASCII letters, digits and "_" only, never a digit first; same length.
    static QString makeIdValid(const QString& text);

    // Typed attributes: the value's text as a narrow stream writes it by
    // default (six significant digits for doubles, "1"/"0" for flags).
    template <typename T>
    CaError writeAttribute(const QString& id, const T& value);
    // False when absent or when the constraints fail; the value is then left
    // alone. A text that does not parse leaves the value-initialised value.
    template <typename T>
    bool readAttribute(const QString& id, T& value,
                       ContentConstraints constraints = ContentConstraints()) const;
    // Throws std::runtime_error where readAttribute returns false.
    template <typename T>
    void readRequiredAttribute(const QString& id, T& value,
                               ContentConstraints constraints = ContentConstraints()) const;
    QString readRequiredAttribute(const QString& id,
                                  ContentConstraints constraints = ContentConstraints()) const;

private:
    friend class DataTree;

    using NodeMap = QMap<QString, DataTreeNode*>;

    DataTreeNode* insertNode(NodeMap DataTreeNode::*map, const QString& id);
    DataTreeNode* insertNode(NodeMap DataTreeNode::*map, const QString& id, CaError& error,
                             const char* failure);
    void releaseNodes();
    // Empties both maps, dropping this node's hold on each node; nodes whose
    // last holder that was are handed to doomed, still whole, for the caller
    // to take apart.
    void dropNodes(std::vector<DataTreeNode*>& doomed);
    // Forgets tree in this node and every node below that points to it, for
    // a tree that lets go of its root.
    void detachFromTree(const DataTree* tree);
    // The text of id when present and within the constraints, else null.
    const QString* constrainedText(const QString& id, ContentConstraints constraints) const;
    // Why constrainedText found nothing: the message of a failed required read.
    std::string missingReason(const QString& id) const;

    template <typename T>
    static void convert(const QString& text, T& value);

    NodeMap m_childNodes;
    NodeMap m_memberNodes;
    QMap<QString, QString> m_attributes;
    bool m_isReference = false;
    QString m_referencePath;
    DataTreeNode* m_parent = nullptr;
    DataTree* m_dataTree = nullptr;
    QString m_path;
    QString m_classId;
    QString m_id;
    mutable int m_refCount = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DataTreeNode::ContentConstraints)

template <typename T>
CaError DataTreeNode::writeAttribute(const QString& id, const T& value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return insertAttribute(id, QString::fromStdString(text.str()));
}

template <typename T>
bool DataTreeNode::readAttribute(const QString& id, T& value, ContentConstraints constraints) const
{
    const QString* text = constrainedText(id, constraints);
    if (!text)
        return false;
    convert(*text, value);
    return true;
}

template <typename T>
void DataTreeNode::readRequiredAttribute(const QString& id, T& value,
                                         ContentConstraints constraints) const
{
    const QString* text = constrainedText(id, constraints);
    if (!text)
        throw std::runtime_error(missingReason(id));
    convert(*text, value);
}

template <typename T>
void DataTreeNode::convert(const QString& text, T& value)
{
    if (krv::convertFromString<T>(text, value))
        return;
    value = T();
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    in >> value;
    if (in.fail())
        value = T();
}
