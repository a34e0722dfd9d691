#include "Widgets/QtChoosePatientsPage.h"

#include "AppBase/AppBase.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "IO/DataIOManager.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <iostream>
#include <vector>

namespace {

// The role of a row's data that holds the patient's location.
constexpr int locationRole = Qt::UserRole;

} // namespace

QtChoosePatientsPage::QtChoosePatientsPage(PatientExportSelection* selection)
    : m_selection(selection)
{
    setTitle(tr("Choose Patients To Export"));
    auto* label = new QLabel(tr("Please select the patients to export:"), this);
    label->setWordWrap(true);
    m_patientList = new QListWidget(this);
    m_patientList->setObjectName(QStringLiteral("patientList"));
    m_patientList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_patientList);

    listPatients();
    connect(m_patientList, SIGNAL(itemSelectionChanged()), this, SLOT(listSelectionChanged()));
}

QtChoosePatientsPage::~QtChoosePatientsPage() = default;

void QtChoosePatientsPage::listPatients()
{
    std::vector<krv::URI> uris;
    if (DataIOManager::patientList(uris) != CaError::nullError) {
        std::cout << "There was an error reading the patient list!" << std::endl;
        return;
    }
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    for (const krv::URI& uri : uris) {
        if (!uri.isValid() || uri.isEmpty())
            continue;
        DataPointer<Patient> patient;
        const CaError error = DataIOManager::loadPatient(uri, patient);
        std::cout << "Patient URI: " << uri << std::endl;
        if (error != CaError::nullError || !patient) {
            std::cout << "error reading patient pointer " << std::endl;
            continue;
        }
        if (current && current->getGUID() == patient->getGUID()) {
            std::cout << "detected currently active patient. use this one instead" << std::endl;
            patient = current;
        }
        const QString location = uri.toString();
        auto* row = new QListWidgetItem(patient->getName(), m_patientList);
        row->setData(locationRole, location);
        m_patients.insert(location, patient);
        m_paths.insert(location, uri.path(QUrl::FullyDecoded));
    }
}

void QtChoosePatientsPage::listSelectionChanged()
{
    m_selection->clear();
    const QList<QListWidgetItem*> selected = m_patientList->selectedItems();
    for (const QListWidgetItem* row : selected) {
        const QString location = row->data(locationRole).toString();
        m_selection->insert(m_patients.value(location), m_paths.value(location));
    }
    m_complete = !selected.isEmpty();
    emit completeChanged();
}

bool QtChoosePatientsPage::isComplete() const
{
    return QWizardPage::isComplete() && m_complete;
}
