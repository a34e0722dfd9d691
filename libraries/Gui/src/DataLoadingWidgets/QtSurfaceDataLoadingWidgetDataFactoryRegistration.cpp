/*
 * Offers the surface widget under a name: building a registration object enters it through
 * registerWidget(), and configurationWidget() makes a new widget for the item it is given, with
 * the default window flags.
 */
#include "DataLoadingWidgets/QtSurfaceDataLoadingWidgetDataFactoryRegistration.h"

#include "DataLoadingWidgets/QtSurfaceDataLoadingWidget.h"

QtSurfaceDataLoadingWidgetDataFactoryRegistration::QtSurfaceDataLoadingWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

QtSurfaceDataLoadingWidgetDataFactoryRegistration::~QtSurfaceDataLoadingWidgetDataFactoryRegistration() = default;

std::string QtSurfaceDataLoadingWidgetDataFactoryRegistration::name() const
{
    return "QtSurfaceDataLoadingWidget";
}

QtDataConfigurationWidget* QtSurfaceDataLoadingWidgetDataFactoryRegistration::configurationWidget(Data* data, const QString& extra,
                                                                              QWidget* parent)
{
    return new QtSurfaceDataLoadingWidget(data, extra, parent, Qt::WindowFlags());
}

KRV_DATA_FACTORY_REGISTRATION(QtSurfaceDataLoadingWidget)
