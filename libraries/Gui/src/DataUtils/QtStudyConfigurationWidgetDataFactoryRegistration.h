#pragma once

#include "DataUtils/DataFactory.h"
#include "krvGuiExport.h"

// Builds a QtStudyConfigurationWidget for the widget registry, under the name
// "QtStudyConfigurationWidget", to edit a study.
class KRV_GUI_EXPORT QtStudyConfigurationWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object.
    QtStudyConfigurationWidgetDataFactoryRegistration();
    ~QtStudyConfigurationWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;
};

// Registers one more registration object; returns 1.
KRV_GUI_EXPORT int createQtStudyConfigurationWidgetFactory();
