/*
 * Connects the OCT scan loading widget to the widget registry. The constructor registers the
 * object itself, name() gives the key it is known by, and configurationWidget() makes a fresh
 * widget on each call, handing on the data, caption and parent it was given.
 */
#include "view/OCTScanLoadingWidgetDataFactoryRegistration.h"

#include "view/OCTScanLoadingWidget.h"

OCTScanLoadingWidgetDataFactoryRegistration::OCTScanLoadingWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

OCTScanLoadingWidgetDataFactoryRegistration::~OCTScanLoadingWidgetDataFactoryRegistration() = default;

std::string OCTScanLoadingWidgetDataFactoryRegistration::name() const
{
    return "OCTScanLoadingWidget";
}

QtDataConfigurationWidget* OCTScanLoadingWidgetDataFactoryRegistration::configurationWidget(Data* data,
                                                                                          const QString& caption,
                                                                                          QWidget* parent)
{
    return new OCTScanLoadingWidget(data, caption, parent, Qt::WindowFlags());
}

KRV_DATA_FACTORY_REGISTRATION(OCTScanLoadingWidget)
