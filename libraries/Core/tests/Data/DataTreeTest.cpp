/*
 * Drives a tree through path lookup, reading, writing and copying, and checks the nodes, errors
 * and reference counts that come out. An in-memory codec takes the place of storage: the tree
 * hands it a root node, and the codec records that pointer and returns the error the test has set
 * on it. The tests then compare the recorded pointer with the tree's current root to see whether
 * the root was kept or replaced. A test that needs a root to outlive its tree's hold must take a
 * reference of its own first.
 */
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"

#include "Data/MetaInformation.h"
#include "IO/DataTreeIO.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// A tree codec over memory: read builds a small tree (and fails after it
// when asked to), write records what it was given.
class MemoryTreeCodec : public DataTreeIO
{
public:
    CaError readError;
    CaError writeError;
    DataTreeNode* readInto = nullptr;
    DataTreeNode* written = nullptr;
    MetaInformation writtenMeta;

    CaError read(DataTreeNode* root) override
    {
        // Kept as a plain address without a reference, so after a failed read it is fit for
        // comparison but not for access.
        readInto = root;
        DataTreeNode* patient = root->insertChildNode("Patient");
        patient->setClassId("Patient");
        patient->insertAttribute("m_name", "Doe");
        // The error is returned after the child was inserted, so a failing read leaves a partly
        // filled root that the tree has to discard.
        return readError;
    }
    CaError write(DataTreeNode* root, MetaInformation& meta) override
    {
        written = root;
        writtenMeta = meta;
        return writeError;
    }
    CaError list(const krv::URI&, std::vector<krv::URI>&) const override { return CaError::nullError; }
    CaError loadPatientMetaInfo(const krv::URI&, MetaInformation&) override { return CaError::nullError; }

protected:
    krv::URI _createPatientUri(const krv::URI&, const QString&, CaError&) const override { return {}; }
    krv::URI _createConfigurationUri(const krv::URI&, const QString&, CaError&) const override
    {
        return {};
    }
};

} // namespace

TEST(DataTree, NodesAreFoundByPathWithChildrenBeforeMembers)
{
    DataTree tree;
    DataTreeNode* root = tree.getRootNode();
    DataTreeNode* a = root->insertChildNode("a");
    DataTreeNode* b = a->insertChildNode("b");
    DataTreeNode* member = a->insertMemberNode("m");
    DataTreeNode* childX = a->insertChildNode("x");
    // Gives "a" both a child and a member called "x"; the path "a/x" must lead to the child, while
    // "a/y" shows that a member is found when no child has the name.
    a->insertMemberNode("x");
    DataTreeNode* memberOnly = a->insertMemberNode("y");
    DataTreeNode* belowMember = member->insertChildNode("c");

    struct Case
    {
        const char* path;
        DataTreeNode* node;  // null: not found
    };
    // Empty path parts are skipped, so "//a///b" is read as "a" then "b". Lookup starts below the
    // root, hence "b" alone fails, and so do "/" and "RootNode". Names are case-sensitive, and one
    // part without a match makes the whole path fail.
    const Case cases[] = {
        {"/a/b/", b},
        {"a/b", b},
        {"//a///b", b},
        {"a", a},
        {"/a/m/", member},
        {"a/m/c", belowMember},
        {"a/x", childX},
        {"a/y", memberOnly},
        {"", nullptr},
        {"/", nullptr},
        {"RootNode", nullptr},
        {"b", nullptr},
        {"a/b/c", nullptr},
        {"a/B", nullptr},
    };
    for (const Case& c : cases) {
        // Starts with an error set, so a successful lookup has to clear it.
        CaError error("stale");
        EXPECT_EQ(tree.getNode(c.path, error), c.node) << c.path;
        if (c.node) {
            EXPECT_EQ(error, CaError::nullError) << c.path;
        } else {
            EXPECT_EQ(error.getId(), DataTree::NODE_NOT_FOUND) << c.path;
            EXPECT_EQ(error.getMessage(), "No node matches the given path !");
        }
    }

    // A reference node is found by the path of its referent.
    DataTreeNode* reference = root->insertChildNode("ref");
    reference->setToReference(b->getPath());
    CaError error;
    EXPECT_EQ(tree.getNode(reference->getReferencePath(), error), b);
}

TEST(DataTree, ErrorIdsAreTheirQualifiedNames)
{
    EXPECT_EQ(DataTree::NODE_NOT_FOUND, "DataTree::NODE_NOT_FOUND");
    EXPECT_EQ(DataTree::TREE_READ_ERROR, "DataTree::TREE_READ_ERROR");
    EXPECT_EQ(DataTree::TREE_WRITE_ERROR, "DataTree::TREE_WRITE_ERROR");
}

TEST(DataTree, ReadReplacesTheWholeTreeAndLeavesItEmptyOnFailure)
{
    DataTree tree;
    DataTreeNode* old = tree.getRootNode();
    old->insertChildNode("stale");
    // The extra reference keeps the old root alive after the tree lets go of it. The count of 1
    // checked below is therefore the test's own, and unref gives it back.
    old->ref();

    MemoryTreeCodec codec;
    EXPECT_EQ(tree.read(&codec), CaError::nullError);
    DataTreeNode* root = tree.getRootNode();
    EXPECT_EQ(codec.readInto, root);
    EXPECT_NE(root, old);
    EXPECT_EQ(root->getRefCount(), 1);
    EXPECT_EQ(root->getPath(), "/");
    EXPECT_FALSE(root->containsChildNode("stale"));
    EXPECT_EQ(root->getChildNode("Patient")->getAttribute("m_name"), "Doe");
    EXPECT_EQ(old->getRefCount(), 1);
    old->unref();

    codec.readError = CaError(DataTreeIO::parseError, "line 3");
    const CaError error = tree.read(&codec);
    EXPECT_EQ(error.getId(), DataTree::TREE_READ_ERROR);
    EXPECT_EQ(error.getMessage(), "Error while reading the tree !");
    EXPECT_EQ(error.getCause(), codec.readError);
    root = tree.getRootNode();
    // After the failure the tree has a fresh, empty root, neither the partly filled one nor the
    // result of the earlier read.
    EXPECT_NE(root, codec.readInto);
    EXPECT_EQ(root->getRefCount(), 1);
    EXPECT_EQ(root->getId(), "RootNode");
    EXPECT_TRUE(root->getChildren().isEmpty());
    EXPECT_EQ(root->getDataTree(), &tree);
}

TEST(DataTree, WriteHandsTheRootAndHeadToTheCodecAndLeavesTheTree)
{
    DataTree tree;
    tree.getRootNode()->insertChildNode("Configuration");
    MetaInformation meta("Configuration");
    meta.setValue("name", "AppBaseConfig");

    MemoryTreeCodec codec;
    EXPECT_EQ(tree.write(&codec, meta), CaError::nullError);
    EXPECT_EQ(codec.written, tree.getRootNode());
    EXPECT_EQ(codec.writtenMeta, meta);

    codec.writeError = CaError(DataTreeIO::ioError);
    const CaError error = tree.write(&codec, meta);
    EXPECT_EQ(error.getId(), DataTree::TREE_WRITE_ERROR);
    EXPECT_EQ(error.getMessage(), "Error while writting the tree !");
    EXPECT_EQ(error.getCause(), codec.writeError);
    EXPECT_TRUE(tree.getRootNode()->containsChildNode("Configuration"));
}

TEST(DataTree, CopiesShareTheRoot)
{
    // Held by pointer so that this tree can be destroyed while its copies live on.
    auto tree = std::make_unique<DataTree>();
    DataTreeNode* root = tree->getRootNode();
    DataTreeNode* study = root->insertChildNode("Study1");

    DataTree copy(*tree);
    EXPECT_EQ(copy.getRootNode(), root);
    EXPECT_EQ(root->getRefCount(), 2);

    DataTree assigned;
    assigned = copy;
    // Self-assignment must not release the shared root; the count stays at 3, one each for tree,
    // copy and assigned.
    assigned = assigned;
    EXPECT_EQ(assigned.getRootNode(), root);
    EXPECT_EQ(root->getRefCount(), 3);

    // The first tree goes; the copies keep the nodes, which no longer point
    // to the tree that made them.
    tree.reset();
    EXPECT_EQ(root->getRefCount(), 2);
    CaError error;
    EXPECT_EQ(copy.getNode("Study1", error), study);
    EXPECT_EQ(study->getDataTree(), nullptr);
}
