#pragma once

#include "AppBase/Control.h"
#include "Base/URI.h"
#include "Data/DataPointer.h"
#include "krvModulesExport.h"

#include <QModelIndex>
#include <QPointer>

#include <memory>

class CaError;
class CaSubject;
class PMConfig;
class QTableView;
class QTreeView;
class QtDataModel;
class QtPatientModel;
class QWidget;

// The patient manager's work area, registered with the control list as
// "QT_PM_CONTROL": the table of the repository's patients above the tree of
// the current patient's studies and items, each with its row of buttons.
//
// While shown, both views follow the application's current patient, study
// and item, and choosing a row makes its patient, study or item current.
// The row chosen in the table is always the open patient's, or none when
// no patient is open or it has no row. A patient whose file cannot be read
// (damaged, another member's private file, a folder under its name) is told
// once when its row is chosen, with the file and why; its row says so, and
// the open patient stays open. The current patient is stored before
// another one is chosen; a patient that cannot be stored stays current
// unless nothing was changed in it or the user lets it go. A patient that
// another program changed or removed is not stored but read again or let
// go (PatientStore), also when its row is chosen again; when it holds
// changes made here, only after the user said so to the one question, whose
// No keeps it current as it is (no other patient opens). With no patient
// open, the first patient of the table is opened, but for the one just
// closed; when its file cannot be read, none is (and that is told once,
// until its row says so). The buttons create, edit, remove, import and
// export patients, create studies and items and remove studies and items
// (see the slots).
//
// The views are rebuilt on every show() and belong to the control list
// between show() and hide(). GUI thread only.
class KRV_MODULES_EXPORT QtPMControl : public krv::Control
{
    Q_OBJECT

public:
    // Registers itself with the control list.
    QtPMControl();
    ~QtPMControl() override;

    // The patient table and study tree take their setup from it; null
    // leaves them as they are.
    void setConfiguration(DataPointer<PMConfig> config);

public slots:
    bool isValid() override;
    void show() override;
    void hide() override;

    // "Add Data": an item of a class linked for loading (type 2), made in
    // the current study through its configuration dialog.
    void createData();
    // "New Study": a study of the current patient, named "Study_<n>".
    void createStudy();
    // "Remove Item": the study or item of the tree's current row, after
    // asking.
    void deleteData();
    // "Export": the export wizard.
    void exportData();
    // "Import": the exported patients in a chosen folder, the one the
    // export wizard wrote to or a folder in it (PatientImporter).
    void importData();
    void userSelectedOtherItem(const QModelIndex& current, const QModelIndex& previous);
    void updateStudyModelView();
    // "New Patient": a patient made in its configuration dialog, stored
    // as a new file of the repository and made current once the patient
    // open until then may be let go of (one question at most, where a
    // change of it would be lost).
    void createPatient();
    // "Remove Patient": the current patient's file and binary data, after
    // asking about it (the patient whose row is chosen); the first
    // remaining patient becomes current, unless its file cannot be read.
    void removePatient();
    // "Edit Patient": the current patient in its configuration dialog,
    // stored when accepted.
    void editPatient();
    void userSelectedOtherPatient(const QModelIndex& current, const QModelIndex& previous);
    // A click on a row, or its activation: the current patient's row reads
    // the patient again when another program changed its file since this
    // program read it, or lets it go when it was removed (PatientStore);
    // when it holds changes made here, only after asking.
    void userChoseRow(const QModelIndex& index);
    void cellsInserted(const QModelIndex& parent, int start, int end);

private:
    // How a patient of the table comes to be opened: by the user's choice
    // of its row, or as the first of the table when none is open.
    enum class Opening { Chosen, First };

    void createInterface();
    QWidget* createPatientInterface();
    QWidget* createStudyInterface();
    void adjustStudyColumnSize();
    // The first column of the table wide enough for its texts.
    void fitFirstColumn();
    void expandAndSelectStudyView(const QModelIndex& index);
    void selectFirstPatient();
    void currentPatientChangedCB(CaSubject* subject, void* userData, const char* event, void* callData);
    void currentStudyChangedCB(CaSubject* subject, void* userData, const char* event, void* callData);
    void currentDataChangedCB(CaSubject* subject, void* userData, const char* event, void* callData);

    // The table's current row on the current patient (none when it has no
    // row), without loading anything.
    void showCurrentPatientRow();
    // The same, once the event that asked for another row is over.
    void restoreCurrentPatientRow();
    // Whether the current patient may be let go: it was stored, nothing
    // had been changed in it, or the user accepts losing what was not
    // stored.
    bool releaseCurrentPatient();
    // Reads the patient of that file and, once the current patient may be
    // let go, makes it current. A file that cannot be read is told, and
    // its row says so; the table's row goes back to the open patient's,
    // or to none.
    void openPatient(const krv::URI& uri, Opening opening);
    // Tells once that the patient of that file could not be opened, and
    // why, and what is open instead; the first patient of the table is
    // not told of again while its row says so.
    void tellUnreadable(const krv::URI& uri, const CaError& error, Opening opening);
    // Lets the row of the patient just closed say so when its file cannot
    // be read.
    void markClosedIfUnreadable();
    void showCurrentItems();
    void setStudyTreeCurrent(const QModelIndex& index, bool selectRow);

    std::unique_ptr<QtDataModel> m_studyModel;
    QPointer<QTreeView> m_studyView;
    std::unique_ptr<QtPatientModel> m_patientModel;
    QPointer<QTableView> m_patientView;
    DataPointer<PMConfig> m_config;
    // The file of the patient that the views showed open last: once it is
    // closed, it is not the one opened in its place.
    krv::URI m_shownLocation;
    // False while the control itself empties the current patient, whose
    // follow-up it then runs on its own.
    bool m_followCurrentItems = true;
    // False while the control itself changes the study tree's rows.
    bool m_followTreeChoice = true;
};
