#include "view/LayerSelectionWidget.h"

#include "view/LayerVisibilityCheckBox.h"
#include "view/ScrollStrip.h"

#include "Base/Exception.h"

#include <QHBoxLayout>

#include <algorithm>

namespace krv::oct {

LayerSelectionWidget::LayerSelectionWidget(QWidget* parent) : QGroupBox(parent)
{
    setTitle(QStringLiteral("Segmented Layers"));
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    // A row of every layer a protocol makes is wider than a small screen
    // leaves beside the control panel: it scrolls sideways instead.
    m_row = new QWidget;
    m_row->setLayout(new QHBoxLayout);
    frame->addWidget(new ScrollStrip(Qt::Horizontal, m_row, this));
}

LayerSelectionWidget::~LayerSelectionWidget() = default;

void LayerSelectionWidget::removeBoxes()
{
    while (QLayoutItem* item = m_row->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void LayerSelectionWidget::setSegmentation(const OCTScanSegPtr& segmentation)
{
    removeBoxes();
    QList<LayerNamePtr> names;
    if (segmentation)
        names = segmentation->getAllLayerNames();
    // Layers of equal depth keep the order in which the B-scans list them.
    std::stable_sort(names.begin(), names.end(), [](const LayerNamePtr& a, const LayerNamePtr& b) {
        return a->getDepthOrder() < b->getDepthOrder();
    });
    for (const LayerNamePtr& name : std::as_const(names)) {
        auto* cb = new LayerVisibilityCheckBox(name, m_row);
        m_row->layout()->addWidget(cb);
        KRV_ASSERT(connect(cb, SIGNAL(visibilityChanged(LayerNamePtr, bool)), this,
                           SIGNAL(visibilityChanged(LayerNamePtr, bool))));
        emit visibilityChanged(name, name->isVisibleByDefault());
    }
    if (auto* row = qobject_cast<QHBoxLayout*>(m_row->layout()))
        row->addStretch(1);
}

} // namespace krv::oct
