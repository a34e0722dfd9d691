#pragma once

#include "AppBase/Control.h"
#include "Data/DataPointer.h"
#include "krvModulesExport.h"

#include <QModelIndex>
#include <QPointer>

#include <memory>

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
// The current patient is stored before another one is chosen; a patient
// that cannot be stored stays current unless the user lets it go. A
// patient that another program changed or removed is not stored but read
// again or let go (PatientStore), also when its row is chosen again; when
// it holds changes made here, only after the user said so to the one
// question, whose No keeps it current as it is (no other patient opens). The
// buttons create, edit, remove, import and export patients, create studies
// and items and remove studies and items (see the slots).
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
    // as a new file of the repository and made current.
    void createPatient();
    // "Remove Patient": the current patient's file and binary data, after
    // asking; the first remaining patient becomes current.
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
    void createInterface();
    QWidget* createPatientInterface();
    QWidget* createStudyInterface();
    void adjustStudyColumnSize();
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
    // Whether the current patient may be let go: it was stored, or the
    // user accepts losing what was not.
    bool releaseCurrentPatient();
    void showCurrentItems();
    void setStudyTreeCurrent(const QModelIndex& index, bool selectRow);

    std::unique_ptr<QtDataModel> m_studyModel;
    QPointer<QTreeView> m_studyView;
    std::unique_ptr<QtPatientModel> m_patientModel;
    QPointer<QTableView> m_patientView;
    DataPointer<PMConfig> m_config;
    // False while the control itself empties the current patient, whose
    // follow-up it then runs on its own.
    bool m_followCurrentItems = true;
    // False while the control itself changes the study tree's rows.
    bool m_followTreeChoice = true;
};
