#pragma once

#include "DataUtils/DataFactory.h"
#include "krvGuiExport.h"

// Builds a QtModuleConfigWidget for the widget registry, under the name "QtModuleConfigWidget".
class KRV_GUI_EXPORT QtModuleConfigWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object.
    QtModuleConfigWidgetDataFactoryRegistration();
    ~QtModuleConfigWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;
};

// Registers one more registration object; returns 1.
KRV_GUI_EXPORT int createQtModuleConfigWidgetFactory();
