#pragma once

#include "data/LayerName.h"
#include "data/OCTScanSegmentation.h"

#include <QGroupBox>

namespace krv::oct {

// The "Segmented Layers" group: one visibility check box per layer of a
// segmentation, from the vitreous towards the choroid, in a row that scrolls
// sideways when the group is narrower than the row.
class LayerSelectionWidget : public QGroupBox
{
    Q_OBJECT

public:
    explicit LayerSelectionWidget(QWidget* parent = nullptr);
    ~LayerSelectionWidget() override;

    // Replaces the boxes and announces every layer's initial visibility; a
    // null segmentation leaves no boxes.
    void setSegmentation(const OCTScanSegPtr& segmentation);

signals:
    void visibilityChanged(LayerNamePtr layerName, bool visible);

private:
    void removeBoxes();

    // Holds the boxes and a stretch after them.
    QWidget* m_row;
};

} // namespace krv::oct
