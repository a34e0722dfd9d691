/*
 * Offers the 2D image widget under a name: building a registration object enters it through
 * registerWidget(), and configurationWidget() makes a new widget for the item it is given.
 */
#include "DataLoadingWidgets/QtImage2DDataLoadingWidgetDataFactoryRegistration.h"

#include "DataLoadingWidgets/QtImage2DDataLoadingWidget.h"

QtImage2DDataLoadingWidgetDataFactoryRegistration::QtImage2DDataLoadingWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

QtImage2DDataLoadingWidgetDataFactoryRegistration::~QtImage2DDataLoadingWidgetDataFactoryRegistration() = default;

std::string QtImage2DDataLoadingWidgetDataFactoryRegistration::name() const
{
    return "QtImage2DDataLoadingWidget";
}

QtDataConfigurationWidget* QtImage2DDataLoadingWidgetDataFactoryRegistration::configurationWidget(Data* data, const QString& extra,
                                                                              QWidget* parent)
{
    // No preview argument is passed here, because this widget's own constructor switches the
    // preview on.
    return new QtImage2DDataLoadingWidget(data, extra, parent, Qt::WindowFlags());
}

KRV_DATA_FACTORY_REGISTRATION(QtImage2DDataLoadingWidget)
