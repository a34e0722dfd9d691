/*
 * Connects the configuration widget with the registry of data widgets: the constructor passes the
 * object itself to registerWidget(), name() gives the name it goes by, and configurationWidget()
 * makes a new widget for each request, owned by the given parent if there is one.
 */
#include "AppBase/QtAppBaseConfigWidgetDataFactoryRegistration.h"

#include "AppBase/QtAppBaseConfigWidget.h"

QtAppBaseConfigWidgetDataFactoryRegistration::QtAppBaseConfigWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

QtAppBaseConfigWidgetDataFactoryRegistration::~QtAppBaseConfigWidgetDataFactoryRegistration() = default;

std::string QtAppBaseConfigWidgetDataFactoryRegistration::name() const
{
    return "QtAppBaseConfigWidget";
}

QtDataConfigurationWidget* QtAppBaseConfigWidgetDataFactoryRegistration::configurationWidget(Data* data, const QString& extra,
                                                                            QWidget* parent)
{
    return new QtAppBaseConfigWidget(data, extra, parent);
}

KRV_DATA_FACTORY_REGISTRATION(QtAppBaseConfigWidget)
