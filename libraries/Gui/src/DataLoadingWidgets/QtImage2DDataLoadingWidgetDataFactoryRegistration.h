#pragma once

#include "DataUtils/DataFactory.h"
#include "krvGuiExport.h"

// Builds a QtImage2DDataLoadingWidget for the widget registry, under the name "QtImage2DDataLoadingWidget".
class KRV_GUI_EXPORT QtImage2DDataLoadingWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object.
    QtImage2DDataLoadingWidgetDataFactoryRegistration();
    ~QtImage2DDataLoadingWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;
};

// Registers one more registration object; returns 1.
KRV_GUI_EXPORT int createQtImage2DDataLoadingWidgetFactory();
