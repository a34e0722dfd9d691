/*
 * Wraps a decorated configuration widget in a dialog and closes the dialog with the result that
 * widget signals.
 */
#include "DataUtils/QtDataConfigurationDialog.h"

#include "DataUtils/QtDecoratedDataConfigurationWidget.h"

#include <QVBoxLayout>

QtDataConfigurationDialog::QtDataConfigurationDialog(QtDataConfigurationWidget* widget, QString* name,
                                                     QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_layout(new QVBoxLayout(this))
    , m_decorated(new QtDecoratedDataConfigurationWidget(widget, name, this))
{
    m_layout->addWidget(m_decorated);
    connect(m_decorated, SIGNAL(accepted()), this, SLOT(accept()));
    connect(m_decorated, SIGNAL(rejected()), this, SLOT(reject()));
}

QtDataConfigurationDialog::~QtDataConfigurationDialog() = default;

void QtDataConfigurationDialog::setHeader(QWidget* header)
{
    // Index 0 is above the decorated widget added by the constructor; a second header would go
    // above the first.
    m_layout->insertWidget(0, header);
}
