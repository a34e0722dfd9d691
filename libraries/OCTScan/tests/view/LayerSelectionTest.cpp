// The group of layer check boxes.

#include "view/LayerSelectionWidget.h"
#include "view/LayerVisibilityCheckBox.h"

#include "GeneratedScan.h"

#include <QCheckBox>
#include <QLayout>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <vector>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using Announcement = std::pair<QString, bool>;

class LayerSelection : public ::testing::Test
{
protected:
    // Connects before any segmentation is set, so the announcements made while the boxes are built
    // are caught as well. The two lists grow together: the ids give readable failures, the names
    // themselves let a test check identity.
    LayerSelection()
    {
        QObject::connect(&widget, &LayerSelectionWidget::visibilityChanged,
                         [this](const LayerNamePtr& name, bool visible) {
                             announced.emplace_back(name->getId(), visible);
                             announcedNames.push_back(name);
                         });
    }

    // The layout of the row of boxes, which scrolls inside the group.
    QLayout* row() const { return widget.findChild<QScrollArea*>()->widget()->layout(); }

    // The box texts from left to right.
    QStringList boxes() const
    {
        QStringList texts;
        // The row ends in a stretch, an item without a widget; the cast gives null for it and it
        // is skipped.
        for (int i = 0; i < row()->count(); ++i)
            if (auto* box = qobject_cast<LayerVisibilityCheckBox*>(row()->itemAt(i)->widget()))
                texts << box->checkBox()->text();
        return texts;
    }

    const test::GeneratedScan generated{test::shapeOf(ExportPattern::VolumeHorizontal, 2, 8)};
    LayerSelectionWidget widget;
    std::vector<Announcement> announced;
    std::vector<LayerNamePtr> announcedNames;
};

TEST_F(LayerSelection, ListsTheLayersTopDownAndAnnouncesTheirInitialVisibility)
{
    const OCTScanSegPtr segmentation = generated.segment();
    // The layers go in out of order, so the expected order cannot come from insertion: the fine
    // layers come first from the top down, then the coarse ones, which start hidden.
    for (const char* id : {"BM", "ILMcoarse", "ILM", "ISeCoarse", "GCL"})
        test::setFlatLayer(segmentation, id, 5);
    widget.setSegmentation(segmentation);

    EXPECT_EQ(widget.title(), "Segmented Layers");
    EXPECT_EQ(boxes(), QStringList({"ILM", "GCL", "BM", "ILM coarse", "ISe coarse"}));
    EXPECT_EQ(announced, std::vector<Announcement>({{"ILM", true},
                                                    {"GCL", true},
                                                    {"BM", true},
                                                    {"ILMcoarse", false},
                                                    {"ISeCoarse", false}}));
    // The registry's own instances: the viewer tells layers apart by them.
    EXPECT_EQ(announcedNames.front(), LayerName::getLayerNameById("ILM"));
}

TEST_F(LayerSelection, ANewSegmentationReplacesTheBoxesAndTheStretch)
{
    const OCTScanSegPtr first = generated.segment();
    test::setFlatLayer(first, "ILM", 3);
    test::setFlatLayer(first, "BM", 6);
    const OCTScanSegPtr second = generated.segment();
    test::setFlatLayer(second, "INL", 4);
    widget.setSegmentation(first);
    // Setting the same segmentation again must not add its boxes twice. The count of 3 below is
    // two boxes and the stretch.
    widget.setSegmentation(first);
    EXPECT_EQ(boxes(), QStringList({"ILM", "BM"}));
    EXPECT_EQ(row()->count(), 3);
    // No event loop runs in between, so the old boxes have to leave the widget before
    // setSegmentation() returns.
    EXPECT_EQ(widget.findChildren<LayerVisibilityCheckBox*>().size(), 2);

    widget.setSegmentation(second);
    EXPECT_EQ(boxes(), QStringList({"INL"}));
    EXPECT_EQ(row()->count(), 2);
    // Item 1 follows the only box, so the stretch is still last after the exchange.
    EXPECT_NE(row()->itemAt(1)->spacerItem(), nullptr);

    // A null segmentation is accepted and empties the row; only the stretch is left.
    widget.setSegmentation(OCTScanSegPtr());
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(row()->count(), 1);
}

TEST_F(LayerSelection, PassesOnWhatTheUserSwitches)
{
    const OCTScanSegPtr segmentation = generated.segment();
    test::setFlatLayer(segmentation, "ILM", 3);
    test::setFlatLayer(segmentation, "ONL", 5);
    widget.setSegmentation(segmentation);
    // Drops the initial announcements that setSegmentation() made, so that only those of the click
    // are left to compare.
    announced.clear();
    const QList<LayerVisibilityCheckBox*> all = widget.findChildren<LayerVisibilityCheckBox*>();
    for (LayerVisibilityCheckBox* box : all)
        if (box->checkBox()->text() == "ONL")
            box->checkBox()->click();
    EXPECT_EQ(announced, std::vector<Announcement>({{"ONL", false}}));
}

} // namespace
} // namespace krv::oct
