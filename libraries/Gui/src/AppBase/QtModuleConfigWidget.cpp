/*
 * Lets the user change one number in a ModuleConfig: the constructor reads it into a spin box and
 * ok() writes it back. Both go through moduleConfig(), so null or another kind of item is ignored.
 */
#include "AppBase/QtModuleConfigWidget.h"

#include "AppBase/ModuleConfig.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

ModuleConfig* moduleConfig(Data* data)
{
    return data && data->isA(ModuleConfig::classId()) ? dynamic_cast<ModuleConfig*>(data) : nullptr;
}

} // namespace

QtModuleConfigWidget::QtModuleConfigWidget(Data* data, const QString& extra, QWidget* parent,
                                           Qt::WindowFlags flags)
    : QtDataConfigurationWidget(data, extra, parent, flags)
{
    const ModuleConfig* config = moduleConfig(data);
    if (!config)
        return;
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Number of Quad View layouts in touch screen mode:"), this));
    m_layouts = new QSpinBox(this);
    // The range comes first because setValue() clamps to it; a stored number above the maximum
    // shows as the maximum, and ok() then stores that.
    m_layouts->setRange(0, ModuleConfig::maxDimensionSets);
    m_layouts->setValue(config->noDimensionSets());
    row->addWidget(m_layouts);
    layout->addLayout(row);
    // In a taller dialog the row stays at the top.
    layout->addStretch();
}

QtModuleConfigWidget::~QtModuleConfigWidget() = default;

bool QtModuleConfigWidget::ok()
{
    if (ModuleConfig* config = moduleConfig(data()))
        config->setNoDimensionSets(m_layouts->value());
    return true;
}
