#pragma once

#include "DataUtils/DataFactory.h"

// Builds the OCTScanLoadingWidget for the widget registry, under the name
// "OCTScanLoadingWidget".
class OCTScanLoadingWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object, replacing an earlier registration.
    OCTScanLoadingWidgetDataFactoryRegistration();
    ~OCTScanLoadingWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& caption, QWidget* parent) override;
};

// Registers one more registration object on every call (the registry keeps
// the latest); returns 1. One is also made when the program loads.
int createOCTScanLoadingWidgetFactory();
