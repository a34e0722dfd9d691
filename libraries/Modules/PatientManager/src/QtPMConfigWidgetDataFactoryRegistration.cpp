/*
 * Connects QtPMConfigWidget to the data factory: constructing the registration object registers
 * it, and each configurationWidget() call then makes a new widget.
 */
#include "QtPMConfigWidgetDataFactoryRegistration.h"

#include "QtPMConfigWidget.h"

QtPMConfigWidgetDataFactoryRegistration::QtPMConfigWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

QtPMConfigWidgetDataFactoryRegistration::~QtPMConfigWidgetDataFactoryRegistration() = default;

std::string QtPMConfigWidgetDataFactoryRegistration::name() const
{
    return "QtPMConfigWidget";
}

QtDataConfigurationWidget* QtPMConfigWidgetDataFactoryRegistration::configurationWidget(Data* data,
                                                                                       const QString& extra,
                                                                                       QWidget* parent)
{
    // The extra text becomes the caption. The parent owns the widget; without one, the caller has
    // to delete it.
    return new QtPMConfigWidget(data, extra, parent, Qt::WindowFlags());
}

KRV_DATA_FACTORY_REGISTRATION(QtPMConfigWidget)
