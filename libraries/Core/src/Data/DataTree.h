#pragma once

#include "Base/CaError.h"
#include "krvCoreExport.h"

#include <QString>

#include <string>

class DataTreeIO;
class DataTreeNode;
class MetaInformation;

// The in-memory form of one stored file: owns the root node, under which the
// stored item's node lies. Copies share the root node.
class KRV_CORE_EXPORT DataTree
{
public:
    static const std::string& NODE_NOT_FOUND;
    static const std::string& TREE_READ_ERROR;
    static const std::string& TREE_WRITE_ERROR;

    DataTree();
    DataTree(const DataTree& other);
    DataTree& operator=(const DataTree& other);
    virtual ~DataTree();

    DataTreeNode* getRootNode() const { return m_rootNode; }

    // The node at path below the root, e.g. "/Patient/Study1/" or
    // "Patient/Study1"; a child wins over a member of the same id. The root
    // itself has no such path.
    DataTreeNode* getNode(const QString& path, CaError& error) const;

    // Replaces the whole tree by what the codec reads; after a failure the
    // tree is empty, never half read.
    CaError read(DataTreeIO* codec);
    CaError write(DataTreeIO* codec, MetaInformation meta) const;

    // The root node's text form in the local 8-bit encoding.
    std::string toString() const;

private:
    void setRoot(DataTreeNode* root);

    DataTreeNode* m_rootNode = nullptr;
};
