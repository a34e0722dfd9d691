#include "Widgets/QtChoosePatientsPage.h"

#include "AppBase/AppBase.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "IO/DataIOManager.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <iostream>
#include <vector>

namespace {

// The role of a row's data that holds the patient's location.
constexpr int locationRole = Qt::UserRole;

// Whether the two paths name one file, also where one reaches it through a
// link.
bool sameFile(const QString& one, const QString& other)
{
    if (one.isEmpty() || other.isEmpty())
        return false;
    const QString canonical = QFileInfo(one).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(one) == QDir::cleanPath(other)
                               : canonical == QFileInfo(other).canonicalFilePath();
}

QString pathOf(const krv::URI& location)
{
    return location.path(QUrl::FullyDecoded);
}

} // namespace

QtChoosePatientsPage::QtChoosePatientsPage(PatientExportSelection* selection, const DataPointer<Patient>& chosen)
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
    offerOpenPatient(AppBase::getCurrentPatient());
    if (QListWidgetItem* row = offerOpenPatient(chosen)) {
        row->setSelected(true);
        m_patientList->setCurrentItem(row);
        m_patientList->scrollToItem(row);
    }
    connect(m_patientList, SIGNAL(itemSelectionChanged()), this, SLOT(listSelectionChanged()));
    listSelectionChanged();
}

QtChoosePatientsPage::~QtChoosePatientsPage() = default;

void QtChoosePatientsPage::listPatients()
{
    std::vector<krv::URI> uris;
    if (DataIOManager::patientList(uris) != CaError::nullError) {
        std::cout << "There was an error reading the patient list!" << std::endl;
        return;
    }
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
        addRow(patient, uri.toString(), pathOf(uri));
    }
}

QListWidgetItem* QtChoosePatientsPage::offerOpenPatient(const DataPointer<Patient>& patient)
{
    if (!patient)
        return nullptr;
    const krv::URI location = patient->location();
    for (int row = 0; row < m_patientList->count(); ++row) {
        QListWidgetItem* item = m_patientList->item(row);
        const QString key = item->data(locationRole).toString();
        if (m_patients.value(key) == patient)
            return item;
        // Its row, by its file: exported as it is here. A patient of the
        // same GUID in another file (a copy imported again) is another
        // one, and a file that holds another patient by now (another
        // program wrote it) is that one's.
        if (!sameFile(pathOf(location), m_paths.value(key)))
            continue;
        if (m_patients.value(key)->getGUID() != patient->getGUID())
            return nullptr;
        std::cout << "detected currently active patient. use this one instead" << std::endl;
        m_patients.insert(key, patient);
        return item;
    }
    // Its file lies in a repository other than the one the settings name
    // by now; a patient never stored has nothing to export.
    if (!location.isValid() || pathOf(location).isEmpty() || m_patients.contains(location.toString()))
        return nullptr;
    QListWidgetItem* row = addRow(patient, location.toString(), pathOf(location));
    row->setToolTip(tr("The open patient, stored in %1").arg(pathOf(location)));
    return row;
}

QListWidgetItem* QtChoosePatientsPage::addRow(const DataPointer<Patient>& patient, const QString& location,
                                              const QString& path)
{
    auto* row = new QListWidgetItem(patient->getName(), m_patientList);
    row->setData(locationRole, location);
    m_patients.insert(location, patient);
    m_paths.insert(location, path);
    return row;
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
