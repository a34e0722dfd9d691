/*
 * Offers the volume widget under a name: building a registration object enters it through
 * registerWidget(), and configurationWidget() makes a new widget for the item it is given. The
 * name returned here matches the class name of the widget.
 */
#include "DataLoadingWidgets/QtImage3DDataLoadingWidgetDataFactoryRegistration.h"

#include "DataLoadingWidgets/QtImage3DDataLoadingWidget.h"

QtImage3DDataLoadingWidgetDataFactoryRegistration::QtImage3DDataLoadingWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

QtImage3DDataLoadingWidgetDataFactoryRegistration::~QtImage3DDataLoadingWidgetDataFactoryRegistration() = default;

std::string QtImage3DDataLoadingWidgetDataFactoryRegistration::name() const
{
    return "QtImage3DDataLoadingWidget";
}

QtDataConfigurationWidget* QtImage3DDataLoadingWidgetDataFactoryRegistration::configurationWidget(Data* data, const QString& extra,
                                                                              QWidget* parent)
{
    return new QtImage3DDataLoadingWidget(data, extra, parent, Qt::WindowFlags());
}

KRV_DATA_FACTORY_REGISTRATION(QtImage3DDataLoadingWidget)
