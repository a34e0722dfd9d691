#pragma once

#include "AppBase/Control.h"
#include "Base/URI.h"
#include "Data/DataPointer.h"
#include "PendingRowChoice.h"
#include "krvModulesExport.h"

#include <QModelIndex>
#include <QPointer>

#include <memory>

class CaError;
class CaSubject;
class PMConfig;
class Patient;
class QHBoxLayout;
class QtPatientTableView;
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
// A row of the table is chosen only by the user (a click, a key, Return:
// QtPatientTableView); the focus coming back to the table, a refresh or a
// sort choose nothing, and the user's choice waits as PendingRowChoice
// says: it is carried out once the event that made it is over, so that no
// box runs inside the table's own event handlers, or at once when an action
// begins, and never while another action is under way (a modal dialog
// open, a store waiting for another program). The row chosen in the table is
// always the open patient's, or none when no patient is open or it has no
// row; nothing the user does unselects it. A patient whose file cannot be
// read (damaged, another member's private file, a folder under its name) is
// told once when its row is chosen, with the file and why; its row says so,
// and the open patient stays open, its row chosen, while the row the user
// chose stays current, so that the arrows go on from there. While the patient repository's folder has gone
// (moved away, unmounted, another folder under its name), a chosen row is
// refused with the words of the repository, in one box, and no row says
// that its file cannot be read. The current patient is stored before
// another one is chosen; a patient that cannot be stored stays current
// unless nothing was changed in it or the user lets it go. A patient that
// another program changed or removed is not stored but read again or let
// go (PatientStore), also when its row is chosen again; when it holds
// changes made here, only after the user said so to the one question, whose
// No keeps it current as it is (no other patient opens). With no patient
// open, the first patient of the table is opened, but for the one just
// closed; when its file cannot be read, none is (and that is told once,
// until its row says so). The buttons create, edit, remove, import and
// export patients, create studies and items and remove studies and items.
// A click on any of them reaches its action only through act(), which
// first carries out a row the user chose before; where its patient did not
// open (the box that brought told why), or Remove Item's patient was let
// go of for it, the action is dropped. Each action then acts on the patient
// open, handed to it, and its dialog asks about exactly that and names the
// patient it adds to or takes from, while the table shows that patient's
// row chosen; nothing opens or closes a patient while the dialog is open.
//
// The views are rebuilt on every show() and belong to the control list
// between show() and hide(), which deletes them, also while a box or a
// dialog is open: none has a widget of the views as its parent (the window
// or none), and the views are looked for again after each.
// GUI thread only.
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

    void userSelectedOtherItem(const QModelIndex& current, const QModelIndex& previous);
    void updateStudyModelView();
    // The user chose the row of the table (QtPatientTableView::rowChosen):
    // when the choice is carried out (PendingRowChoice), its patient opens
    // as openPatient says, and the current patient's row reads the patient
    // again when another program changed its file since this program read
    // it, or lets it go when it was removed (PatientStore); when it holds
    // changes made here, only after asking.
    void userChoseRow(const QModelIndex& index);
    void cellsInserted(const QModelIndex& parent, int start, int end);

private:
    // How a patient of the table comes to be opened: by the user's choice
    // of its row, or as the first of the table when none is open.
    enum class Opening { Chosen, First };

    // An action of the buttons, run on the patient open once the row the
    // user chose before its click was carried out (null while none is).
    using Action = void (QtPMControl::*)(const DataPointer<Patient>& open);
    // What an action acts on besides the open patient: Remove Item on the
    // row of the study tree that the user pointed at, which belongs to the
    // patient open before a row chosen just before it was carried out.
    enum class Aim { OpenPatient, TreeRow };

    // A button of the row whose click runs the action through act().
    void addActionButton(QHBoxLayout* row, const QString& text, const QString& toolTip, Action action,
                         Aim aim = Aim::OpenPatient);
    // The one way from a button to its action: a row the user chose before
    // is carried out first, or dropped where another action is under way
    // (settleChoice). The action is dropped where that row's patient did
    // not open, and, aimed at a row of the tree, where another patient
    // opened; else it runs on the patient open then.
    void act(Action action, Aim aim);

    // "New Patient": a patient made in its configuration dialog, stored
    // as a new file of the repository and made current once the patient
    // open until then may be let go of (one question at most, where a
    // change of it would be lost).
    void createPatient(const DataPointer<Patient>& open);
    // "Edit Patient": the open patient in its configuration dialog, stored
    // when accepted.
    void editPatient(const DataPointer<Patient>& open);
    // "Remove Patient": the open patient's file and binary data, after
    // asking about it (the patient whose row is chosen); the first
    // remaining patient becomes current, unless its file cannot be read.
    void removePatient(const DataPointer<Patient>& open);
    // "Import": the exported patients in a chosen folder, the one the
    // export wizard wrote to or a folder in it (PatientImporter); the open
    // patient stays as it is.
    void importData(const DataPointer<Patient>& open);
    // "Export": the export wizard, which offers the open patient as it is
    // here and the others as stored.
    void exportData(const DataPointer<Patient>& open);
    // "New Study": a study of the open patient, named "Study_<n>", in a
    // dialog that names the patient.
    void createStudy(const DataPointer<Patient>& open);
    // "Add Data": an item of a class linked for loading (type 2), made in
    // the current study of the open patient through its configuration
    // dialog; both dialogs name the patient and the study.
    void createData(const DataPointer<Patient>& open);
    // "Remove Item": the study or item of the tree's current row, after a
    // question that names it and the study and patient it is taken from.
    void deleteData(const DataPointer<Patient>& open);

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
    // The current patient's row chosen (none when it has no row), while the
    // table's current row stays where the user put it.
    void selectCurrentPatientRow();
    // What userChoseRow does when the choice is carried out, for the row
    // that names that file.
    void openChosenRow(const krv::URI& uri);
    // At the start of an action: a row chosen before is carried out. False
    // when one was chosen and its patient is not open now: the action was
    // aimed at it, and is dropped.
    bool settleChoice();
    // The current patient's row chosen again: read again when another
    // program changed or removed its file.
    void readCurrentAgain(const DataPointer<Patient>& current);
    // The parent of boxes and dialogs: the window of the views, which a
    // hide() does not delete; null without views.
    QWidget* boxParent() const;
    // Whether the current patient may be let go: it was stored, nothing
    // had been changed in it, or the user accepts losing what was not
    // stored. Where a new patient is to be opened in its place that could
    // not be stored (whyNotStored says why), the question, where one is
    // asked, says that too, and else it is told on its own, so that the
    // user's action brings one box.
    bool releaseCurrentPatient(const Patient* newPatient = nullptr, const QString& whyNotStored = QString());
    // Reads the patient of that file and, once the current patient may be
    // let go, makes it current. A file that cannot be read is told, and
    // its row says so; a patient folder that has gone is told as such
    // (tellFolderUnusable). The table's row goes back to the open
    // patient's, or to none.
    void openPatient(const krv::URI& uri, Opening opening);
    // Tells that the chosen patient could not be opened as the patient
    // repository's folder cannot be used, in the words of error; for the
    // table's own opening of its first patient only what the repository
    // tells once of its folder.
    void tellFolderUnusable(const CaError& error, Opening opening);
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
    QPointer<QtPatientTableView> m_patientView;
    DataPointer<PMConfig> m_config;
    // The file of the patient that the views showed open last: once it is
    // closed, it is not the one opened in its place.
    krv::URI m_shownLocation;
    // False while the control itself empties the current patient, whose
    // follow-up it then runs on its own.
    bool m_followCurrentItems = true;
    // False while the control itself changes the study tree's rows.
    bool m_followTreeChoice = true;
    // The row the user chose, until it is carried out.
    PendingRowChoice m_choice;
};
