#pragma once

#include "DataUtils/DataFactory.h"
#include "krvGuiExport.h"

// Builds a QtAppBaseConfigWidget for the widget registry, under the name "QtAppBaseConfigWidget".
class KRV_GUI_EXPORT QtAppBaseConfigWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object.
    QtAppBaseConfigWidgetDataFactoryRegistration();
    ~QtAppBaseConfigWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;
};

// Registers one more registration object; returns 1.
KRV_GUI_EXPORT int createQtAppBaseConfigWidgetFactory();
