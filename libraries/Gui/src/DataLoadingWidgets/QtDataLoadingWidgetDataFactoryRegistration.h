#pragma once

#include "DataUtils/DataFactory.h"
#include "krvGuiExport.h"

// Builds a QtDataLoadingWidget with a preview tab for the widget registry,
// under the name "QtDataLoadingWidget".
class KRV_GUI_EXPORT QtDataLoadingWidgetDataFactoryRegistration : public DataFactory::Registration
{
public:
    // Registers the new object.
    QtDataLoadingWidgetDataFactoryRegistration();
    ~QtDataLoadingWidgetDataFactoryRegistration() override;

    std::string name() const override;
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;
};

// Registers one more registration object; returns 1.
KRV_GUI_EXPORT int createQtDataLoadingWidgetFactory();
