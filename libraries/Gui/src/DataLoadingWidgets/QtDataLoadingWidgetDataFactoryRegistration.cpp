/*
 * Offers the general loading widget under a name: building a registration object enters it through
 * registerWidget(), and a later configurationWidget() call makes a new widget for the given item.
 */
#include "DataLoadingWidgets/QtDataLoadingWidgetDataFactoryRegistration.h"

#include "DataLoadingWidgets/QtDataLoadingWidget.h"

QtDataLoadingWidgetDataFactoryRegistration::QtDataLoadingWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

QtDataLoadingWidgetDataFactoryRegistration::~QtDataLoadingWidgetDataFactoryRegistration() = default;

std::string QtDataLoadingWidgetDataFactoryRegistration::name() const
{
    return "QtDataLoadingWidget";
}

QtDataConfigurationWidget* QtDataLoadingWidgetDataFactoryRegistration::configurationWidget(Data* data,
                                                                                          const QString& extra,
                                                                                          QWidget* parent)
{
    // The closing true switches the preview on; it defaults to false, so the window flags before
    // it have to be written out.
    return new QtDataLoadingWidget(data, extra, parent, Qt::WindowFlags(), true);
}

KRV_DATA_FACTORY_REGISTRATION(QtDataLoadingWidget)
