/*
 * Makes the module configuration widget available to the data factory: constructing the object
 * registers it, and configurationWidget() then builds a new widget for each request.
 */
#include "AppBase/QtModuleConfigWidgetDataFactoryRegistration.h"

#include "AppBase/QtModuleConfigWidget.h"

QtModuleConfigWidgetDataFactoryRegistration::QtModuleConfigWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

QtModuleConfigWidgetDataFactoryRegistration::~QtModuleConfigWidgetDataFactoryRegistration() = default;

std::string QtModuleConfigWidgetDataFactoryRegistration::name() const
{
    return "QtModuleConfigWidget";
}

QtDataConfigurationWidget* QtModuleConfigWidgetDataFactoryRegistration::configurationWidget(Data* data, const QString& extra,
                                                                            QWidget* parent)
{
    // An item that is not a ModuleConfig still gets a widget, an empty one, rather than null.
    return new QtModuleConfigWidget(data, extra, parent);
}

KRV_DATA_FACTORY_REGISTRATION(QtModuleConfigWidget)
