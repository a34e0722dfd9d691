#pragma once

#include "DataUtils/DataFactory.h"
#include "krvGuiExport.h"

// Builds a QtImage3DDataLoadingWidget for the widget registry, under the name "QtImage3DDataLoadingWidget".
class KRV_GUI_EXPORT QtImage3DDataLoadingWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object.
    QtImage3DDataLoadingWidgetDataFactoryRegistration();
    ~QtImage3DDataLoadingWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;
};

// Registers one more registration object; returns 1.
KRV_GUI_EXPORT int createQtImage3DDataLoadingWidgetFactory();
