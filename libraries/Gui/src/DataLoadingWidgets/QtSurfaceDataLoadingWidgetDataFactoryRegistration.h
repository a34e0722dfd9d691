#pragma once

#include "DataUtils/DataFactory.h"
#include "krvGuiExport.h"

// Builds a QtSurfaceDataLoadingWidget for the widget registry, under the name "QtSurfaceDataLoadingWidget".
class KRV_GUI_EXPORT QtSurfaceDataLoadingWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object.
    QtSurfaceDataLoadingWidgetDataFactoryRegistration();
    ~QtSurfaceDataLoadingWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;
};

// Registers one more registration object; returns 1.
KRV_GUI_EXPORT int createQtSurfaceDataLoadingWidgetFactory();
