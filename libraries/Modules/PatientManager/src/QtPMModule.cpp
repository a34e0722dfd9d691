/*
 * Connects the patient manager's work area and its patient panel to the application. Construction
 * prepares the repositories and registers the editing widgets; activation then hands the
 * configuration to the control, refreshes the panel and shows the control by name. Deactivation
 * stores the current patient before it hides the control.
 */
#include "QtPMModule.h"

#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/QtPatientConfigurationWidgetDataFactoryRegistration.h"
#include "DataUtils/QtStudyConfigurationWidgetDataFactoryRegistration.h"
#include "PMConfig.h"
#include "PatientFiles.h"
#include "QtPMConfigWidgetDataFactoryRegistration.h"
#include "QtPMControl.h"
#include "RepositoryRecovery.h"
#include "Widgets/QtPatientInfoWidget.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const char* const controlName = "QT_PM_CONTROL";

} // namespace

QtPMModule::QtPMModule()
    : QtAppModule(QStringLiteral("Patient Manager"), true), m_control(std::make_unique<QtPMControl>())
{
    // The first module of the program: the patient table and every other
    // module read the repositories only after this.
    RepositoryRecovery::run();
    createPMConfigFactory();
    createQtPMConfigWidgetFactory();
    linkDataToWidget("PMConfig", "QtPMConfigWidget", "Patient Manager Configuration", 12, "");
    createPatientFactory();
    createQtPatientConfigurationWidgetFactory();
    linkDataToWidget("Patient", "QtPatientConfigurationWidget", "Patient", 4);
    createStudyFactory();
    createQtStudyConfigurationWidgetFactory();
    linkDataToWidget("Study", "QtStudyConfigurationWidget", "Study", 4);
    setViewLocked(true);
}

// Defined here, where QtPMControl is a complete type: the header only forward-declares it, and the
// unique_ptr needs the full type to delete it.
QtPMModule::~QtPMModule() = default;

void QtPMModule::activate()
{
    // A default is made only when none is set, so later activations keep the one in use.
    if (!configuration())
        setConfiguration(new PMConfig);
    m_control->setConfiguration(DataPointer<PMConfig>(configuration()));
    if (m_patientInfo)
        m_patientInfo->setPatient(AppBase::getCurrentPatient());
    if (AppBase* application = AppBase::instance()) {
        // Nothing here disconnects on deactivation; the unique connection keeps a repeated
        // activation from running the slot twice per change.
        connect(application, &AppBase::currentPatientChanged, this, &QtPMModule::currentPatientChangedSlt,
                Qt::UniqueConnection);
    }
    krv::ControlList::instance()->showControl(QString::fromLatin1(controlName));
}

void QtPMModule::deactivate()
{
    PatientFiles::store(AppBase::getCurrentPatient());
    krv::ControlList::instance()->hideControl(QString::fromLatin1(controlName));
}

QWidget* QtPMModule::getWidget()
{
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->addWidget(new QLabel(tr("<h3>Current Patient:</h3>"), widget));
    m_patientInfo = new QtPatientInfoWidget(widget);
    layout->addWidget(m_patientInfo);
    layout->addStretch(2);
    return widget;
}

void QtPMModule::currentPatientChangedSlt()
{
    // Null until getWidget() has run and, being a QPointer, again once the panel is deleted.
    if (m_patientInfo)
        m_patientInfo->setPatient(AppBase::getCurrentPatient());
}
