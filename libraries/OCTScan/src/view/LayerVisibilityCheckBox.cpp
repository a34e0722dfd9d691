#include "view/LayerVisibilityCheckBox.h"

#include "data/OCTCheck.h"

#include "Base/Exception.h"

#include <QCheckBox>
#include <QHBoxLayout>

#include <utility>

namespace krv::oct {

namespace {

// Where the colour has faded out, as a share of the box's width: longer names
// fade sooner, so the text stays readable.
//
// The gradient lies under the check box instead of on it: a check box with a
// gradient background draws its indicator as a black square in the Fusion
// style, checked or not.
QString backgroundStyle(const QColor& color, const QString& text)
{
    const float stop = 3.5f / (static_cast<float>(text.size()) + 2.5f);
    return QStringLiteral("krv--oct--LayerVisibilityCheckBox { "
                          "background-color: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, "
                          "stop: 0 %1, stop: %2 transparent);border-radius: 5px; }")
        .arg(color.name())
        .arg(static_cast<double>(stop));
}

} // namespace

LayerVisibilityCheckBox::LayerVisibilityCheckBox(LayerNamePtr layerName, QWidget* parent)
    : QWidget(parent)
    , m_layerName(std::move(layerName))
    , m_checkBox(nullptr)
{
    KRV_OCT_CHECK(!m_layerName, "krv::oct::LayerVisibilityCheckBox::LayerVisibilityCheckBox",
                  "Layer name is null.");
    auto* layout = new QHBoxLayout(this);
    // Without margins the background spans the check box alone.
    layout->setContentsMargins(0, 0, 0, 0);
    m_checkBox = new QCheckBox(m_layerName->getShortName(), this);
    m_checkBox->setCheckState(m_layerName->isVisibleByDefault() ? Qt::Checked : Qt::Unchecked);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(backgroundStyle(m_layerName->getColor(), m_checkBox->text()));
    layout->addWidget(m_checkBox);
    KRV_ASSERT(connect(m_checkBox, SIGNAL(stateChanged(int)), this, SLOT(stateChanged(int))));
}

LayerVisibilityCheckBox::~LayerVisibilityCheckBox() = default;

void LayerVisibilityCheckBox::stateChanged(int state)
{
    emit visibilityChanged(m_layerName, state == Qt::Checked);
}

} // namespace krv::oct
