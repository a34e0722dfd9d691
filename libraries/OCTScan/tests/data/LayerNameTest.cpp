/*
 * Pins down the lookup from an id to a layer name: which constants a known id answers with,
 * whether the same object is handed out again, and what an unknown id yields. Known ids share one
 * instance each, while an unrecognised id gets a newly made name whose own id is "invalid".
 * Because equality compares ids, the tests on sharing compare raw pointers instead of using ==.
 * The id list near the top drives both the sharing test and the sort by depth.
 */
#include "data/LayerName.h"
#include "data/LayerNameBM.h"
#include "data/LayerNameILMCoarse.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameInvalid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace krv::oct {
namespace {

// An id added here also enters the depth test, which expects ten names and checks them by
// position.
const QStringList kRegisteredIds = {"ILM", "ILMcoarse", "GCL", "INL", "ONL",
                                    "ISe", "ISeCoarse", "IRPE", "BM", "invalid"};

struct NameRow
{
    const char* id;
    const char* shortName;
    const char* longName;
    QColor color;
    // Compared by EXPECT_EQ without a tolerance, which works because the values in the table are
    // whole numbers that a float holds exactly.
    float depth;
    bool visible;
    bool exportable;
};

TEST(LayerNameTest, RegisteredNamesAnswerTheirConstants)
{
    const std::vector<NameRow> rows = {
        {"ILM", "ILM", "Internal Limiting Membrane", QColor(128, 255, 140), 1.0f, true, true},
        {"GCL", "GCL", "Ganglion Cell Layer", QColor(128, 242, 255), 2.0f, true, true},
        {"INL", "INL", "Inner Nuclear Layer", QColor(242, 255, 128), 3.0f, true, true},
        {"ONL", "ONL", "Outer Nuclear Layer", QColor(255, 180, 66), 4.0f, true, true},
        {"ISe", "ISe", "Inner Segment Elipsoids", QColor(255, 128, 242), 5.0f, true, true},
        {"IRPE", "IRPE", "Inner RPE", QColor(140, 128, 255), 5.0f, true, true},
        {"BM", "BM", "Bruch's Membrane", QColor(128, 242, 255), 6.0f, true, true},
        {"ILMcoarse", "ILM coarse", "Internal Limiting Membrane (coarse)", QColor(Qt::green), 100.0f,
         false, false},
        {"ISeCoarse", "ISe coarse", "Inner Segment Elipsoids (coarse)", QColor(Qt::magenta), 105.0f,
         false, false},
        {"invalid", "Invalid", "Invalid Layer", QColor(Qt::white), 0.0f, true, true},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.id);
        const LayerNamePtr name = LayerName::getLayerNameById(row.id);
        // Ends the test on a null pointer, before the dereferences below.
        ASSERT_TRUE(name);
        EXPECT_EQ(name->getId(), row.id);
        EXPECT_EQ(name->getShortName(), row.shortName);
        EXPECT_EQ(name->getLongName(), row.longName);
        EXPECT_EQ(name->getColor(), row.color);
        EXPECT_EQ(name->getColor().alpha(), 255);
        EXPECT_EQ(name->getDepthOrder(), row.depth);
        EXPECT_EQ(name->isVisibleByDefault(), row.visible);
        EXPECT_EQ(name->isExportable(), row.exportable);
    }
}

TEST(LayerNameTest, LookupReturnsOneSharedInstancePerRegisteredId)
{
    for (const QString& id : kRegisteredIds) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(LayerName::getLayerNameById(id).get(), LayerName::getLayerNameById(id).get());
    }
}

TEST(LayerNameTest, UnknownIdsYieldFreshInvalidNames)
{
    const LayerNamePtr registeredInvalid = LayerName::getLayerNameById("invalid");
    // Near misses of registered ids: wrong case, nothing at all, and a trailing space. They show
    // that the lookup neither folds case nor trims.
    for (const char* id : {"ilm", "", "XYZ", "ILM "}) {
        SCOPED_TRACE(id);
        const LayerNamePtr first = LayerName::getLayerNameById(id);
        const LayerNamePtr second = LayerName::getLayerNameById(id);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->getId(), "invalid");
        EXPECT_NE(first.get(), second.get());
        // The registered "invalid" name is a third object, so an unknown id is not answered with
        // the shared one.
        EXPECT_NE(first.get(), registeredInvalid.get());
        EXPECT_TRUE(dynamic_cast<LayerNameInvalid*>(first.get()));
    }
}

TEST(LayerNameTest, EqualityFollowsTheIdOnly)
{
    // Built directly and not through the lookup, so equality has to hold between two distinct
    // objects.
    const LayerNameBM stepMadeBM;
    EXPECT_TRUE(stepMadeBM == *LayerName::getLayerNameById("BM"));
    EXPECT_FALSE(stepMadeBM != *LayerName::getLayerNameById("BM"));
    EXPECT_TRUE(stepMadeBM != *LayerName::getLayerNameById("ISe"));
    EXPECT_FALSE(stepMadeBM == LayerNameISe());
    EXPECT_TRUE(LayerNameInvalid() == *LayerName::getLayerNameById("invalid"));
    EXPECT_TRUE(LayerNameInvalid() == *LayerName::getLayerNameById("unknown id"));
}

TEST(LayerNameTest, DepthOrderSortsFromVitreousToCoarse)
{
    std::vector<LayerNamePtr> names;
    for (const QString& id : kRegisteredIds)
        names.push_back(LayerName::getLayerNameById(id));
    std::stable_sort(names.begin(), names.end(), [](const LayerNamePtr& a, const LayerNamePtr& b) {
        return a->getDepthOrder() < b->getDepthOrder();
    });
    QStringList sorted;
    for (const auto& name : names)
        sorted << name->getId();
    // ISe and IRPE share a key; their order is left open.
    ASSERT_EQ(sorted.size(), 10);
    EXPECT_EQ(sorted.mid(0, 5), QStringList({"invalid", "ILM", "GCL", "INL", "ONL"}));
    // Positions 5 and 6 hold the two names of depth 5.0. Sorting them by id makes the check
    // independent of which came first.
    QStringList equalKeys = sorted.mid(5, 2);
    equalKeys.sort();
    EXPECT_EQ(equalKeys, QStringList({"IRPE", "ISe"}));
    EXPECT_EQ(sorted.mid(7), QStringList({"BM", "ILMcoarse", "ISeCoarse"}));
}

} // namespace
} // namespace krv::oct
