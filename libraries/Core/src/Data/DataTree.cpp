/*
 * Owns the root of a node tree through one reference and lets a codec fill or store that tree.
 * Every change of root goes through setRoot(), the destructor's release included. Lookups walk
 * down from the root, one id per level.
 */
#include "Data/DataTree.h"

#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "IO/DataTreeIO.h"

#include <QStringList>

KRV_DEFINE_ERROR_ID(DataTree, NODE_NOT_FOUND);
KRV_DEFINE_ERROR_ID(DataTree, TREE_READ_ERROR);
KRV_DEFINE_ERROR_ID(DataTree, TREE_WRITE_ERROR);

DataTree::DataTree()
{
    setRoot(new DataTreeNode(this));
}

DataTree::DataTree(const DataTree& other)
{
    // The shared nodes go on naming other as their tree, and name none once other lets the root
    // go.
    setRoot(other.m_rootNode);
}

DataTree& DataTree::operator=(const DataTree& other)
{
    setRoot(other.m_rootNode);
    return *this;
}

DataTree::~DataTree()
{
    setRoot(nullptr);
}

void DataTree::setRoot(DataTreeNode* root)
{
    // Covers self-assignment, where detaching would cut the nodes off from a tree that still holds
    // them.
    if (root == m_rootNode)
        return;
    if (root)
        root->ref();
    DataTreeNode* old = m_rootNode;
    m_rootNode = root;
    if (old) {
        // Nodes that somebody else keeps past this tree's hold on them must
        // not lead back here.
        old->detachFromTree(this);
        old->unref();
    }
}

DataTreeNode* DataTree::getNode(const QString& path, CaError& error) const
{
    const QStringList ids = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A path without ids, such as "/", ends as not found.
    DataTreeNode* node = ids.isEmpty() ? nullptr : m_rootNode;
    for (const QString& id : ids) {
        DataTreeNode* child = node->getChildNode(id);
        node = child ? child : node->getMemberNode(id);
        if (!node)
            break;
    }
    error = node ? CaError::nullError : CaError(NODE_NOT_FOUND, "No node matches the given path !");
    return node;
}

CaError DataTree::read(DataTreeIO* codec)
{
    // The codec starts on a fresh root, so nothing of the former tree mixes with what it reads.
    setRoot(new DataTreeNode(this));
    const CaError error = codec->read(m_rootNode);
    if (error == CaError::nullError)
        return error;
    // Discards whatever the failed read had already inserted.
    setRoot(new DataTreeNode(this));
    return CaError(TREE_READ_ERROR, error, "Error while reading the tree !");
}

CaError DataTree::write(DataTreeIO* codec, MetaInformation meta) const
{
    const CaError error = codec->write(m_rootNode, meta);
    if (error == CaError::nullError)
        return error;
    return CaError(TREE_WRITE_ERROR, error, "Error while writting the tree !");
}

std::string DataTree::toString() const
{
    return m_rootNode->toString(QString()).toLocal8Bit().toStdString();
}
