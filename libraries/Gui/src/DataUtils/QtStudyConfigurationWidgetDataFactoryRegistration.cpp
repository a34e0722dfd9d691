/*
 * Makes the study editor available through the data factory. Creating the registration object
 * enters it in the factory, which can then ask it for its name and for new editors.
 */
#include "DataUtils/QtStudyConfigurationWidgetDataFactoryRegistration.h"

#include "DataUtils/QtStudyConfigurationWidget.h"

QtStudyConfigurationWidgetDataFactoryRegistration::QtStudyConfigurationWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

QtStudyConfigurationWidgetDataFactoryRegistration::~QtStudyConfigurationWidgetDataFactoryRegistration() = default;

std::string QtStudyConfigurationWidgetDataFactoryRegistration::name() const
{
    return "QtStudyConfigurationWidget";
}

QtDataConfigurationWidget* QtStudyConfigurationWidgetDataFactoryRegistration::configurationWidget(Data* data, const QString& extra,
                                                                            QWidget* parent)
{
    // Each call makes a new widget, which Qt deletes together with its parent; with a null parent
    // the caller has to delete it.
    return new QtStudyConfigurationWidget(data, extra, parent, Qt::WindowFlags());
}

KRV_DATA_FACTORY_REGISTRATION(QtStudyConfigurationWidget)
