#pragma once

#include "DataUtils/DataFactory.h"
#include "krvModulesExport.h"

// Builds a QtPMConfigWidget for the widget registry, under the name
// "QtPMConfigWidget", to edit the patient manager's configuration.
class KRV_MODULES_EXPORT QtPMConfigWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object.
    QtPMConfigWidgetDataFactoryRegistration();
    ~QtPMConfigWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;
};

// Registers one more registration object; returns 1.
KRV_MODULES_EXPORT int createQtPMConfigWidgetFactory();
