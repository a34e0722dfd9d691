/*
 * Holds the edited item and its extra text, and gives subclasses neutral defaults, so that only
 * ok() has to be written.
 */
#include "DataUtils/QtDataConfigurationWidget.h"

QtDataConfigurationWidget::QtDataConfigurationWidget(Data* data, const QString& extra, QWidget* parent,
                                                     Qt::WindowFlags flags)
    : QWidget(parent, flags), m_data(data), m_extra(extra)
{
}

QtDataConfigurationWidget::~QtDataConfigurationWidget() = default;

void QtDataConfigurationWidget::cancel()
{
}

bool QtDataConfigurationWidget::canSaveAsDefault()
{
    // A subclass that returns true here needs its own saveAsDefault(), as the one below does
    // nothing.
    return false;
}

void QtDataConfigurationWidget::saveAsDefault()
{
}

DataPointer<Data> QtDataConfigurationWidget::configuration()
{
    return DataPointer<Data>();
}

void QtDataConfigurationWidget::setConfiguration(Data*)
{
}
