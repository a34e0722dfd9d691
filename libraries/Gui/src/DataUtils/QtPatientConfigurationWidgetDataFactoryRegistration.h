#pragma once

#include "DataUtils/DataFactory.h"
#include "krvGuiExport.h"

// Builds a QtPatientConfigurationWidget for the widget registry, under the name
// "QtPatientConfigurationWidget", to edit a patient.
class KRV_GUI_EXPORT QtPatientConfigurationWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object.
    QtPatientConfigurationWidgetDataFactoryRegistration();
    ~QtPatientConfigurationWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;
};

// Registers one more registration object; returns 1.
KRV_GUI_EXPORT int createQtPatientConfigurationWidgetFactory();
