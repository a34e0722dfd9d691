#include "DataUtils/QtDataConfigurationDialog.h"

#include "DataUtils/QtDecoratedDataConfigurationWidget.h"

#include <QVBoxLayout>

QtDataConfigurationDialog::QtDataConfigurationDialog(QtDataConfigurationWidget* widget, QString* name,
                                                     QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_decorated(new QtDecoratedDataConfigurationWidget(widget, name, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_decorated);
    connect(m_decorated, SIGNAL(accepted()), this, SLOT(accept()));
    connect(m_decorated, SIGNAL(rejected()), this, SLOT(reject()));
}

QtDataConfigurationDialog::~QtDataConfigurationDialog() = default;
