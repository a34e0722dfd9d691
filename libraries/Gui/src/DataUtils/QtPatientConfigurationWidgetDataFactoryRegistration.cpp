/*
 * Makes the patient editor available through the data factory. Creating the registration object
 * enters it in the factory, which can then ask it for its name and for new editors.
 */
#include "DataUtils/QtPatientConfigurationWidgetDataFactoryRegistration.h"

#include "DataUtils/QtPatientConfigurationWidget.h"

QtPatientConfigurationWidgetDataFactoryRegistration::QtPatientConfigurationWidgetDataFactoryRegistration()
{
    registerWidget(this);
}

QtPatientConfigurationWidgetDataFactoryRegistration::~QtPatientConfigurationWidgetDataFactoryRegistration() = default;

std::string QtPatientConfigurationWidgetDataFactoryRegistration::name() const
{
    return "QtPatientConfigurationWidget";
}

QtDataConfigurationWidget* QtPatientConfigurationWidgetDataFactoryRegistration::configurationWidget(Data* data, const QString& extra,
                                                                            QWidget* parent)
{
    // Each call makes a new widget, which Qt deletes together with its parent; with a null parent
    // the caller has to delete it.
    return new QtPatientConfigurationWidget(data, extra, parent, Qt::WindowFlags());
}

KRV_DATA_FACTORY_REGISTRATION(QtPatientConfigurationWidget)
