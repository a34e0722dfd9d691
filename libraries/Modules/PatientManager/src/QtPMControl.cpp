#include "QtPMControl.h"

#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "Base/ErrorWords.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Base/UserDialogs.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/PatientStore.h"
#include "DataUtils/QtDataModel.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderPath.h"
#include "IO/RepositoryFolders.h"
#include "PMConfig.h"
#include "PatientFiles.h"
#include "PatientImporter.h"
#include "PatientModelConfig.h"
#include "QtPatientModel.h"
#include "QtPatientTableView.h"
#include "Widgets/QtDeleteItemConfirmationDialog.h"
#include "Widgets/QtExportDataDialog.h"
#include "Widgets/QtListSelectionDialog.h"
#include "Widgets/QtPatientStudyBox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char* const controlName = "QT_PM_CONTROL";

// The first of prefix + "0", prefix + "1", ... that parent has no child of.
QString freeChildName(const Data& parent, const QString& prefix)
{
    for (int n = 0;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!parent.hasChild(name))
            return name;
    }
}

bool missingWidget(const CaError& error)
{
    return error != CaError::nullError && error.getId() == DataFactory::noConfigurationWidgetError;
}

} // namespace

QtPMControl::QtPMControl()
    : krv::Control(controlName),
      m_studyModel(std::make_unique<QtDataModel>()),
      m_patientModel(std::make_unique<QtPatientModel>()),
      m_choice([this](const krv::URI& row) { openChosenRow(row); }, [this] { showCurrentPatientRow(); })
{
    krv::ControlList::instance()->addControl(this);
}

QtPMControl::~QtPMControl()
{
    krv::ControlList::instance()->removeControl(this);
    hide();
    m_config.reset();
}

void QtPMControl::setConfiguration(DataPointer<PMConfig> config)
{
    m_config = config;
    if (!m_config)
        return;
    m_patientModel->setConfiguration(m_config->patientModelConfig());
    m_studyModel->setConfiguration(m_config->dataModelConfig());
}

bool QtPMControl::isValid()
{
    return true;
}

void QtPMControl::show()
{
    std::cout << "QtPMControl::show()\n" << std::flush;
    createInterface();
    m_patientModel->setActive(true);
    if (AppBase* application = AppBase::instance()) {
        application->attach(AppBase::CURRENT_PATIENT_CHANGED, this, &QtPMControl::currentPatientChangedCB);
        application->attach(AppBase::CURRENT_STUDY_CHANGED, this, &QtPMControl::currentStudyChangedCB);
        application->attach(AppBase::CURRENT_DATA_ITEM_CHANGED, this, &QtPMControl::currentDataChangedCB);
    }
    connect(m_studyModel.get(), &QtDataModel::layoutChanged, this, &QtPMControl::updateStudyModelView,
            Qt::UniqueConnection);
    connect(m_studyModel.get(), &QtDataModel::rowsInserted, this, &QtPMControl::cellsInserted, Qt::UniqueConnection);
    connect(m_studyModel.get(), &QtDataModel::columnsInserted, this, &QtPMControl::cellsInserted,
            Qt::UniqueConnection);
    m_patientModel->update();
    currentPatientChangedCB(nullptr, nullptr, AppBase::CURRENT_PATIENT_CHANGED, nullptr);
    if (m_patientView)
        m_patientView->setFocus();
}

void QtPMControl::hide()
{
    m_patientModel->setActive(false);
    disconnect(m_studyModel.get(), &QtDataModel::layoutChanged, this, &QtPMControl::updateStudyModelView);
    disconnect(m_studyModel.get(), &QtDataModel::rowsInserted, this, &QtPMControl::cellsInserted);
    disconnect(m_studyModel.get(), &QtDataModel::columnsInserted, this, &QtPMControl::cellsInserted);
    if (AppBase* application = AppBase::instance()) {
        application->detach(AppBase::CURRENT_PATIENT_CHANGED, this, &QtPMControl::currentPatientChangedCB);
        application->detach(AppBase::CURRENT_STUDY_CHANGED, this, &QtPMControl::currentStudyChangedCB);
        application->detach(AppBase::CURRENT_DATA_ITEM_CHANGED, this, &QtPMControl::currentDataChangedCB);
    }
    // A choice made in the table that goes now is not carried out.
    m_choice.drop();
    krv::ControlList::instance()->freeResourcesOf(this);
}

// ---- the interface ----------------------------------------------------------

void QtPMControl::createInterface()
{
    krv::ControlList* controls = krv::ControlList::instance();
    // The interface of an earlier show() that was not hidden goes first.
    controls->freeResourcesOf(this);
    auto* interface = new QWidget;
    interface->setObjectName(QStringLiteral("patientManager"));
    auto* layout = new QVBoxLayout(interface);
    layout->addWidget(createPatientInterface(), 1);
    layout->addWidget(createStudyInterface(), 2);
    controls->occupyResource(krv::ControlList::UpperLeft, this, interface, 1.0f, 1.0f);
}

QWidget* QtPMControl::createPatientInterface()
{
    auto* part = new QWidget;
    auto* layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    m_patientView = new QtPatientTableView(part);
    m_patientView->setObjectName(QStringLiteral("patientTable"));
    m_patientView->setModel(m_patientModel.get());
    QHeaderView* header = m_patientView->horizontalHeader();
    header->setStretchLastSection(true);
    // Tab goes on to the buttons, as in every other table of the program;
    // going from cell to cell, it would wrap into the next row and open
    // that patient unasked. The arrows move from row to row.
    m_patientView->setTabKeyNavigation(false);
    // A table built anew keeps the order the user chose last, instead of
    // the header's own default.
    header->setSortIndicator(m_patientModel->sortColumn(), m_patientModel->sortOrder());
    m_patientView->setSortingEnabled(true);
    // Only the user's choice: the current row that the focus, a refresh or
    // the control itself sets opens nothing.
    connect(m_patientView, &QtPatientTableView::rowChosen, this, &QtPMControl::userChoseRow);
    // Owned by the view: they go with it.
    connect(m_patientModel.get(), &QAbstractItemModel::layoutChanged, m_patientView, [this] { fitFirstColumn(); });
    connect(m_patientModel.get(), &QAbstractItemModel::modelReset, m_patientView, [this] { fitFirstColumn(); });
    connect(m_patientModel.get(), &QAbstractItemModel::dataChanged, m_patientView, [this] { fitFirstColumn(); });
    fitFirstColumn();
    layout->addWidget(m_patientView);

    auto* buttons = new QHBoxLayout;
    addActionButton(buttons, tr("New Patient"), tr("Create new Patient"), &QtPMControl::createPatient);
    addActionButton(buttons, tr("Remove Patient"), tr("Delete Patient"), &QtPMControl::removePatient);
    addActionButton(buttons, tr("Edit Patient"), tr("Edit Patient"), &QtPMControl::editPatient);
    addActionButton(buttons, tr("Import"), tr("Import"), &QtPMControl::importData);
    addActionButton(buttons, tr("Export"), tr("Export"), &QtPMControl::exportData);
    layout->addLayout(buttons);
    return part;
}

QWidget* QtPMControl::createStudyInterface()
{
    auto* part = new QWidget;
    auto* layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    m_studyView = new QTreeView(part);
    m_studyView->setObjectName(QStringLiteral("studyTree"));
    m_studyView->setModel(m_studyModel.get());
    m_studyView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_studyView->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_studyView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &QtPMControl::userSelectedOtherItem);
    layout->addWidget(m_studyView);

    auto* buttons = new QHBoxLayout;
    addActionButton(buttons, tr("New Study"), tr("Add Study"), &QtPMControl::createStudy);
    addActionButton(buttons, tr("Add Data"), tr("Add Data"), &QtPMControl::createData);
    addActionButton(buttons, tr("Remove Item"), tr("Remove Data/Study"), &QtPMControl::deleteData, Aim::TreeRow);
    layout->addLayout(buttons);
    return part;
}

void QtPMControl::addActionButton(QHBoxLayout* row, const QString& text, const QString& toolTip, Action action,
                                  Aim aim)
{
    auto* button = new QPushButton(text);
    button->setToolTip(toolTip);
    row->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, action, aim] { act(action, aim); });
}

void QtPMControl::act(Action action, Aim aim)
{
    const DataPointer<Patient> before = AppBase::getCurrentPatient();
    if (!settleChoice())
        return;
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    // The row of the tree that the user pointed at belongs to the patient
    // open until now: once another one opened for a row chosen before, it
    // is gone.
    if (aim == Aim::TreeRow && open != before)
        return;
    (this->*action)(open);
}

void QtPMControl::fitFirstColumn()
{
    if (!m_patientView || m_patientModel->columnCount() == 0)
        return;
    // Wide enough for what a row whose file cannot be read says there, up
    // to a bound: a long file name is cut, and whole in the tool tip.
    const int bound = m_patientView->fontMetrics().averageCharWidth() * 48;
    const QAbstractItemView* view = m_patientView;
    const int wanted = std::min(view->sizeHintForColumn(0), bound);
    if (wanted > m_patientView->columnWidth(0))
        m_patientView->setColumnWidth(0, wanted);
}

void QtPMControl::adjustStudyColumnSize()
{
    if (!m_studyView)
        return;
    for (int column = 0; column < m_studyModel->columnCount(); ++column)
        m_studyView->resizeColumnToContents(column);
}

void QtPMControl::expandAndSelectStudyView(const QModelIndex&)
{
    if (m_studyView)
        m_studyView->expandAll();
}

void QtPMControl::updateStudyModelView()
{
    if (m_studyView)
        m_studyView->expandAll();
    adjustStudyColumnSize();
}

void QtPMControl::cellsInserted(const QModelIndex&, int, int)
{
    updateStudyModelView();
}

// ---- following the application's current items ------------------------------

void QtPMControl::currentPatientChangedCB(CaSubject*, void*, const char*, void*)
{
    if (!m_followCurrentItems)
        return;
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    if (patient) {
        m_shownLocation = patient->location();
        showCurrentPatientRow();
        m_studyModel->setData(DataPointer<Data>(patient.get()));
    } else {
        // The tree shows what is open: a patient closed (one that could
        // not be read again) leaves it empty, unless another one opens
        // below.
        m_studyModel->setData(DataPointer<Data>());
        selectFirstPatient();
    }
    showCurrentItems();
}

void QtPMControl::showCurrentItems()
{
    currentStudyChangedCB(nullptr, nullptr, AppBase::CURRENT_STUDY_CHANGED, nullptr);
    currentDataChangedCB(nullptr, nullptr, AppBase::CURRENT_DATA_ITEM_CHANGED, nullptr);
    updateStudyModelView();
}

void QtPMControl::currentStudyChangedCB(CaSubject*, void*, const char*, void*)
{
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    if (!study)
        return;
    const QModelIndex index = m_studyModel->index(DataPointer<Data>(study.get()));
    if (index.isValid())
        setStudyTreeCurrent(index, true);
}

void QtPMControl::currentDataChangedCB(CaSubject*, void*, const char*, void*)
{
    const DataPointer<Data> item = AppBase::getCurrentDataItem();
    if (!item)
        return;
    const QModelIndex index = m_studyModel->index(item);
    if (index.isValid())
        setStudyTreeCurrent(index, false);
}

void QtPMControl::setStudyTreeCurrent(const QModelIndex& index, bool selectRow)
{
    if (!m_studyView)
        return;
    if (selectRow) {
        m_studyView->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::Select | QItemSelectionModel::Current | QItemSelectionModel::Rows);
    } else {
        m_studyView->setCurrentIndex(index);
    }
}

void QtPMControl::showCurrentPatientRow()
{
    if (!m_patientView)
        return;
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    const krv::URI location = patient ? patient->location() : krv::URI();
    const QModelIndex current = m_patientView->selectionModel()->currentIndex();
    if (current.isValid() && m_patientModel->uri(current) == location)
        return;
    const QModelIndex row = location.isValid() ? m_patientModel->index(location) : QModelIndex();
    m_patientView->selectionModel()->setCurrentIndex(
        row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void QtPMControl::selectCurrentPatientRow()
{
    if (!m_patientView)
        return;
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    const QModelIndex row = patient ? m_patientModel->index(patient->location()) : QModelIndex();
    QItemSelectionModel* selection = m_patientView->selectionModel();
    if (row.isValid())
        selection->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selection->clearSelection();
}

void QtPMControl::selectFirstPatient()
{
    if (AppBase::getCurrentPatient())
        return;
    // No row is chosen while no patient is open; the first one's row is
    // once it opens.
    showCurrentPatientRow();
    markClosedIfUnreadable();
    // The patient just closed (its file removed, or found unreadable as it
    // was to be read again) is not opened again in its own place.
    krv::URI first;
    for (int row = 0; row < m_patientModel->rowCount() && !first.isValid(); ++row) {
        const krv::URI uri = m_patientModel->uri(m_patientModel->index(row, 0));
        if (uri != m_shownLocation)
            first = uri;
    }
    if (first.isValid()) {
        openPatient(first, Opening::First);
        if (AppBase::getCurrentPatient())
            return;
    }
    m_studyModel->setData(DataPointer<Data>());
    updateStudyModelView();
}

// ---- the user's choice -----------------------------------------------------

void QtPMControl::markClosedIfUnreadable()
{
    // The row of the patient just closed says so when its file cannot be
    // read (another program left it so); the box that told of the closing
    // told why.
    if (!m_shownLocation.isValid() || !m_patientModel->index(m_shownLocation).isValid()
        || !m_patientModel->unreadable(m_shownLocation).isEmpty())
        return;
    DataPointer<Patient> patient(new Patient);
    const CaError error = DataIOManager::loadPatient(m_shownLocation, patient);
    // A folder that has gone says nothing about the file.
    if (error != CaError::nullError && error.getId() != DataTreeIO::folderUnusableError) {
        const QString path = m_shownLocation.path(QUrl::FullyDecoded);
        m_patientModel->setUnreadable(m_shownLocation, krv::errorReason(error, path));
    }
}

bool QtPMControl::releaseCurrentPatient(const Patient* newPatient, const QString& whyNotStored)
{
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    PatientStore::Asking asking{boxParent(), tr("Change Patient"),
                                tr("Open the other patient without storing the patient %1?"),
                                tr("No keeps it open as it is here, and the other patient is not opened.")};
    const bool newNotStored = newPatient && !whyNotStored.isEmpty();
    const QString newName = newPatient ? PatientStore::nameOf(*newPatient) : QString();
    // What becomes of the new patient, after the question's other words;
    // sameReason where these said why it could not be stored.
    const auto newPatientWords = [&](bool sameReason) {
        return (sameReason ? tr("The new patient %1 could not be stored either, for the same reason.").arg(newName)
                           : tr("The new patient %1 could not be stored. Reason: %2").arg(newName, whyNotStored))
               + QStringLiteral("\n\n")
               + tr("Yes opens the new patient as it is, unstored and without a row in the table, until its next "
                    "store. No keeps the patient %1 open as it is here, and the new patient is not kept.")
                     .arg(current ? PatientStore::nameOf(*current) : QString());
    };
    if (newNotStored && current)
        asking.onNo = newPatientWords(false);
    // What no question said is told on its own.
    const auto tellNewNotStored = [&](const PatientStore::Result& answered) {
        if (newNotStored && !answered.asked)
            KRV_UERROR << "The patient " << newName << " could not be stored. Reason: " << whyNotStored;
    };
    if (!current) {
        tellNewNotStored(PatientStore::Result());
        return true;
    }
    PatientStore::Result result;
    {
        // A copy that another program made stale is replaced as current
        // while it is stored; the caller makes another patient current
        // right after, which the views then follow.
        const QScopedValueRollback<bool> ignoreApplication(m_followCurrentItems, false);
        result = PatientStore::store(current, PatientStore::StaleCopy::Ask, asking);
    }
    PatientStore::tell(result);
    if (result.notReadAgain)
        m_patientModel->setUnreadable(current->location(), result.notReadAgainReason);
    if (result.stored || result.staleCopyDropped || result.staleCopyKept) {
        tellNewNotStored(result);
        return !result.staleCopyKept;
    }
    // Not stored for another reason (its folder gone, a wait given up):
    // with nothing changed since it was read or stored, nothing is lost
    // with it, and nothing is asked.
    if (PatientStore::letGoUnchanged(*current, result)) {
        tellNewNotStored(result);
        return true;
    }
    // One question, which says why: the user decides with the reason at hand.
    if (newNotStored)
        asking.onNo = newPatientWords(result.elsewhere == PatientStore::Elsewhere::Nothing
                                      && result.gaveUp == PatientStore::GaveUp::No && result.message == whyNotStored);
    return PatientStore::askToLetGo(*current, result, asking);
}

void QtPMControl::userChoseRow(const QModelIndex& index)
{
    // Not here: a box opened inside the table's own event handlers would run
    // on while a tab change deletes the table, and the handlers would go on
    // with it once the box closed.
    m_choice.choose(m_patientModel->uri(index));
}

bool QtPMControl::settleChoice()
{
    const std::optional<krv::URI> chosen = m_choice.settle();
    if (!chosen)
        return true;
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    return open && chosen->isValid() && open->location() == *chosen;
}

void QtPMControl::openChosenRow(const krv::URI& uri)
{
    // No table (hidden meanwhile), or a row that names no patient: nothing
    // to open, and the current patient stays as it is.
    if (!m_patientView)
        return;
    if (!uri.isValid()) {
        showCurrentPatientRow();
        return;
    }
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    if (current && current->location() == uri)
        readCurrentAgain(current);
    else
        openPatient(uri, Opening::Chosen);
}

void QtPMControl::readCurrentAgain(const DataPointer<Patient>& current)
{
    // Its row goes first, so that none is chosen that names no patient.
    if (DataIOManager::storedFileState(current.get()) == krv::FileIdentity::Comparison::Missing)
        m_patientModel->update();
    PatientStore::Asking asking;
    asking.parent = boxParent();
    PatientStore::tell(PatientStore::refresh(current, PatientStore::StaleCopy::Ask, asking));
}

QWidget* QtPMControl::boxParent() const
{
    return m_patientView ? m_patientView->window() : nullptr;
}

void QtPMControl::openPatient(const krv::URI& uri, Opening opening)
{
    // Read first: a patient that cannot be read is told, and the open one
    // is neither stored nor asked about for a patient that does not open.
    DataPointer<Patient> patient(new Patient);
    const CaError error = DataIOManager::loadPatient(uri, patient);
    if (error != CaError::nullError) {
        KRV_ERROR << "QtPMControl::openPatient(): Error: " << error.toString();
        // The box shows the table as it stays. The row the user chose stays
        // current, so that Down goes on to the next row, not to this one
        // again.
        if (opening == Opening::Chosen)
            selectCurrentPatientRow();
        else
            showCurrentPatientRow();
        if (error.getId() == DataTreeIO::folderUnusableError)
            tellFolderUnusable(error, opening);
        else
            tellUnreadable(uri, error, opening);
        return;
    }
    m_patientModel->setUnreadable(uri, QString());
    if (!releaseCurrentPatient()) {
        showCurrentPatientRow();
        return;
    }
    AppBase::setCurrentPatient(patient);
}

void QtPMControl::tellFolderUnusable(const CaError& error, Opening opening)
{
    // The table opens its first patient on its own after it looked at the
    // repository, which told of the folder then, once; a look that finds
    // it first tells it now.
    if (opening == Opening::First) {
        krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
        return;
    }
    // The reason says what makes the folder usable again, as far as its
    // file system can tell: the folder back, found on its own, or only the
    // setting naming it again, or a new start.
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    KRV_UERROR << "The chosen patient could not be opened. Reason: " << krv::errorWords(error) << " "
               << (open ? QStringLiteral("The patient %1 stays open.").arg(PatientStore::nameOf(*open))
                        : QStringLiteral("No patient is open."))
               << " Choose its row again once the folder can be used again.";
}

void QtPMControl::tellUnreadable(const krv::URI& uri, const CaError& error, Opening opening)
{
    const QString path = uri.path(QUrl::FullyDecoded);
    const QString reason = krv::errorReason(error, path);
    // A row that says so already is not told of again when the table opens
    // its first patient on its own.
    const bool known = !m_patientModel->unreadable(uri).isEmpty();
    m_patientModel->setUnreadable(uri, reason);
    if (opening == Opening::First && known)
        return;
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    KRV_UERROR << (opening == Opening::Chosen ? "The chosen patient could not be opened. "
                                              : "The first patient of the list could not be opened. ")
               << QtPatientModel::cannotBeRead(path, reason) << " "
               << (open ? QStringLiteral("The patient %1 stays open.").arg(PatientStore::nameOf(*open))
                        : QStringLiteral("No patient is open."))
               << " Choose its row again once the file can be read.";
}

void QtPMControl::userSelectedOtherItem(const QModelIndex& current, const QModelIndex& previous)
{
    if (!m_followTreeChoice || current == previous)
        return;
    Study* study = m_studyModel->study(current);
    if (study && AppBase::getCurrentStudy() != study)
        AppBase::setCurrentStudy(DataPointer<Study>(study));
    const DataPointer<Data> item = m_studyModel->data(current);
    if (!item) {
        AppBase::setCurrentDataItem(DataPointer<Data>());
        if (m_studyView)
            m_studyView->setCurrentIndex(current);
        return;
    }
    if (!item->isA(Study::classId()) && !item->isA(Patient::classId()))
        AppBase::setCurrentDataItem(item);
}

// ---- patients ----------------------------------------------------------------

void QtPMControl::createPatient(const DataPointer<Patient>&)
{
    // The open patient is let go of below, once the new one is made.
    const DataPointer<Patient> patient(new Patient);
    const CaError result = DataFactory::displayConfigurationDialog(patient.get());
    if (missingWidget(result)) {
        KRV_ERROR << "PatientManagerQt::createPatient(): " << "No patient configuration dialog!";
        KRV_UERROR << "Could not create patient:\n" << "No patient configuration dialog!";
        return;
    }
    if (result != CaError::nullError)
        return;
    // A new patient that cannot be stored (its folder gone) is told with
    // what becomes of the open one, in one box.
    QString whyNotStored;
    PatientFiles::store(patient, &whyNotStored);
    m_patientModel->update();
    // The patient that was open until now is stored first, as when another
    // row is chosen: what it had not stored would be lost otherwise.
    if (!releaseCurrentPatient(patient.get(), whyNotStored)) {
        showCurrentPatientRow();
        return;
    }
    AppBase::setCurrentPatient(patient);
}

void QtPMControl::editPatient(const DataPointer<Patient>& patient)
{
    if (!patient)
        return;
    const CaError result = DataFactory::displayConfigurationDialog(patient.get());
    if (missingWidget(result)) {
        KRV_ERROR << "PatientManagerQt::editPatient(): " << "No patient configuration dialog!";
        KRV_UERROR << "Could not edit patient:\n" << "No patient configuration dialog!";
        return;
    }
    if (result != CaError::nullError)
        return;
    // The patient's setters announce nothing, so whatever shows the
    // patient (the "Current Patient" panel) would keep the old values until
    // another patient is chosen.
    patient->contentChangedCB(patient.get(), nullptr, Data::CONTENT_CHANGED, nullptr);
    PatientFiles::store(patient);
    m_patientModel->update();
}

void QtPMControl::removePatient(const DataPointer<Patient>& patient)
{
    if (!patient)
        return;
    {
        QtDeleteItemConfirmationDialog dialog(DataPointer<Data>(patient.get()), std::string(), nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    const bool removed = PatientFiles::remove(patient);
    m_patientModel->update();
    if (!removed)
        return;
    {
        // Emptied without the views following: they would open the first
        // patient while the application still clears the removed one's
        // study.
        const QScopedValueRollback<bool> ignoreApplication(m_followCurrentItems, false);
        AppBase::setCurrentPatient(DataPointer<Patient>());
    }
    if (m_patientView)
        m_patientView->selectionModel()->clear();
    // Opens the first remaining patient, or shows none.
    currentPatientChangedCB(nullptr, nullptr, AppBase::CURRENT_PATIENT_CHANGED, nullptr);
}

void QtPMControl::exportData(const DataPointer<Patient>& patient)
{
    QtExportDataDialog dialog(DataPointer<Data>(patient.get()), std::string(), nullptr);
    dialog.exec();
}

void QtPMControl::importData(const DataPointer<Patient>&)
{
    const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    QFileDialog dialog(boxParent(), tr("Choose Export Directory"), homes.isEmpty() ? QString() : homes.first(),
                       QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    const QStringList chosen = krv::UserDialogs::runFileDialog(dialog);
    for (const QString& choice : chosen) {
        if (!QFileInfo(choice).isDir())
            continue;
        const QString folder = krv::withSlash(QString(choice).replace(QLatin1Char('\\'), QLatin1Char('/')));
        std::cout << "Dir: " << folder.toStdString() << std::endl;
        PatientImporter::import(folder);
    }
    m_patientModel->update();
}

// ---- studies and items -----------------------------------------------------

void QtPMControl::createStudy(const DataPointer<Patient>& patient)
{
    if (!patient) {
        KRV_UINFO << "Can not create study.\n" << "Create a patient first.";
        return;
    }
    const DataPointer<Study> study(new Study);
    QString name = freeChildName(*patient, QStringLiteral("Study_"));
    const CaError result = DataFactory::displayConfigurationDialog(
        study.get(), &name, tr("New Study"), std::make_unique<QtPatientStudyBox>(tr("Add to"), *patient, QString()));
    if (missingWidget(result)) {
        KRV_ERROR << "PatientManagerQt::createStudy(): " << "No study configuration dialog!";
        KRV_UERROR << "Could not create study:\n" << "No study configuration dialog!";
    }
    if (result != CaError::nullError) {
        AppBase::setCurrentStudy(DataPointer<Study>());
        return;
    }
    study->setId(name);
    patient->addStudy(study.get(), true);
    AppBase::setCurrentStudy(study);
}

void QtPMControl::createData(const DataPointer<Patient>& patient)
{
    // The current study, where it is the open patient's: the one the
    // dialogs name.
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    const QString studyName = patient && study ? patient->getStudyId(study.get()) : QString();
    if (studyName.isEmpty()) {
        KRV_UINFO << "Can not create data.\n" << "Create a study first.";
        return;
    }
    const QStringList classes = DataFactory::dataList(2);
    const QStringList captions = DataFactory::dataDescriptionList(2);
    DataPointer<Data> item;
    {
        QtListSelectionDialog dialog(nullptr);
        dialog.setWindowTitle(tr("Add Data"));
        dialog.setHeader(new QtPatientStudyBox(tr("Add to"), *patient, studyName));
        dialog.setList(captions);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const int chosen = dialog.selectedIndex();
        if (chosen < 0 || chosen >= classes.size())
            return;
        item = Data::createInstance(classes.at(chosen));
    }
    if (!item) {
        KRV_ERROR << "StudyManagerQt::createData(): " << "No data item of that class could be made.";
        KRV_UERROR << "Could not create data:\n" << "No data item of that class could be made.";
        return;
    }
    QString name = freeChildName(*study, QStringLiteral("Data_"));
    const CaError result = DataFactory::displayConfigurationDialog(
        item.get(), &name, tr("Add Data"), std::make_unique<QtPatientStudyBox>(tr("Add to"), *patient, studyName));
    if (missingWidget(result)) {
        KRV_ERROR << "StudyManagerQt::createData(): " << "No data configuration dialog!";
        KRV_UERROR << "Could not create data:\n" << "No data configuration dialog!";
    }
    if (result != CaError::nullError) {
        AppBase::setCurrentDataItem(DataPointer<Data>());
        return;
    }
    // The name the user confirmed, also for an item that came with an id.
    item->setId(name);
    study->addData(item.get(), name, true);
    AppBase::setCurrentDataItem(item);
}

void QtPMControl::deleteData(const DataPointer<Patient>& patient)
{
    const auto cannotDelete = [] {
        KRV_ERROR << "PatientManagerQt::deleteData(): " << "(2) Can not delete object!";
        KRV_UERROR << "Can not delete object.";
    };
    const QModelIndex current = m_studyView ? m_studyView->currentIndex() : QModelIndex();
    if (!current.isValid()) {
        cannotDelete();
        return;
    }
    const DataPointer<Data> item = m_studyModel->data(current);
    DataPointer<Data> parent;
    QModelIndex above = current.parent();
    while (above.isValid() && !m_studyModel->data(above))
        above = above.parent();
    if (above.isValid()) {
        parent = m_studyModel->data(above);
    } else if (item) {
        const DataPointer<Study> asStudy(item);
        if (patient && ((asStudy && !patient->getStudyId(asStudy.get()).isEmpty()) ||
                        !patient->getChildId(item.get()).isEmpty()))
            parent = DataPointer<Data>(patient.get());
    }
    if (!item || !parent || !patient) {
        cannotDelete();
        return;
    }

    std::vector<DataIterator> places;
    DataIterator::find(item.get(), parent.get(), places);
    const QString name = places.empty() ? QString() : places.front().id();
    // The study the item is taken from; none for a study itself.
    Study* takenFrom = m_studyModel->study(current);
    const QString studyName = takenFrom && takenFrom != item.get() ? patient->getStudyId(takenFrom) : QString();
    QtDeleteItemConfirmationDialog dialog(item, name.toStdString(), *patient, studyName);
    if (dialog.exec() == QDialog::Accepted) {
        // The tree moves its current row off the removed one; that is no
        // choice of the user's, and the tree shows what is current again
        // below.
        const QScopedValueRollback<bool> ignoreTree(m_followTreeChoice, false);
        if (const DataPointer<Patient> owner{parent}) {
            if (const DataPointer<Study> study{item})
                owner->removeStudy(study.get());
            else
                owner->removeChild(item.get());
        } else if (const DataPointer<Study> study{parent}) {
            if (const DataPointer<ProcessData> result{item})
                study->removeProcessData(result.get());
            else
                study->removeData(item.get());
        }
        if (AppBase::getCurrentStudy() == item) {
            AppBase::setCurrentDataItem(DataPointer<Data>());
            AppBase::setCurrentStudy(DataPointer<Study>());
        } else if (AppBase::getCurrentDataItem() == item) {
            AppBase::setCurrentDataItem(DataPointer<Data>());
        }
        if (m_studyView)
            m_studyView->selectionModel()->clear();
        showCurrentItems();
    }
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    if (study && study->dataCount() == 0)
        currentStudyChangedCB(nullptr, nullptr, AppBase::CURRENT_STUDY_CHANGED, nullptr);
}
