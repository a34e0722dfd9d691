/*
 * Builds the mask dialog from a localizer viewer with a region tool in its scene and a clear
 * button. The dialog changes no mask itself; a click is only passed on as its own signal.
 */
#include "view/EditMaskDialog.h"

#include "view/LocalizerGraphicsViewer.h"

#include "Base/Exception.h"
#include "GIViewers/RegionTool.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace krv::oct {

EditMaskDialog::EditMaskDialog() : QDialog(nullptr), m_localizerViewer(new LocalizerGraphicsViewer)
{
    m_localizerViewer->setScanSelectionEnabled(false);
    // The scene owns the tool; the host brings its own when it sets the scan.
    auto* regionTool = new krv::RegionTool;
    m_localizerViewer->scene()->addItem(regionTool);
    // An item can grab the mouse only once it is in a scene, so addItem comes first.
    regionTool->grabMouse();

    auto* btnClear = new QPushButton(QStringLiteral("Delete All Masks"));
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_localizerViewer, 1);
    layout->addWidget(btnClear, 0);
    setLayout(layout);
    setWindowTitle(QStringLiteral("Edit Mask"));

    m_localizerViewer->setWheelZoomEnabled(false);
    m_localizerViewer->setDraggingEnabled(false);
    KRV_ASSERT(connect(btnClear, SIGNAL(clicked()), this, SIGNAL(btnClearClicked())));
}

EditMaskDialog::~EditMaskDialog() = default;

} // namespace krv::oct
