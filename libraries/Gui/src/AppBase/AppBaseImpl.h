#pragma once

#include "Base/CaSubject.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>

class AppBase;
class Patient;
class QWidget;
class Study;

// The state behind the application facade: the main window and the current
// patient, study and data item. Changes of the current items are announced
// through the facade that owns this object.
//
// Built with the default constructor it holds state only: no GUI
// application, no main window (tests and programs without a shell). The
// shell builds its main window and hands it over with setMainWindow.
class KRV_GUI_EXPORT AppBaseImpl : public QObject, public CaSubject
{
    Q_OBJECT

public:
    AppBaseImpl();
    ~AppBaseImpl() override;

    AppBaseImpl(const AppBaseImpl&) = delete;
    AppBaseImpl& operator=(const AppBaseImpl&) = delete;

    // Null once the window is deleted.
    QWidget* getMainWindow() const;
    // Not owned: the window lives by its own parent or its maker.
    void setMainWindow(QWidget* window);

    void setBusyCursor();
    void resetCursor();

    DataPointer<Patient> getCurrentPatient() const;
    DataPointer<Study> getCurrentStudy() const;
    DataPointer<Data> getCurrentDataItem() const;

    void setCurrentPatient(DataPointer<Patient> patient);
    void setCurrentStudy(DataPointer<Study> study);
    void setCurrentDataItem(DataPointer<Data> item);

public slots:
    // The settings editor over the application's store, run modally.
    void showConfigFileEditorDialog();
    // A picture of the main window for the current patient: previewed, and
    // kept with the patient when the user saves it. Nothing without a main
    // window.
    void showScreenShotDialog();

private:
    friend class AppBase;

    // The first study of the patient, or null.
    static DataPointer<Study> firstStudy(Patient* patient);
    // The first child, data item or process-data item of the study, or null.
    static DataPointer<Data> firstItem(Study* study);

    // The facade that announces the changes; set when it takes this object.
    AppBase* m_appBase = nullptr;
    QPointer<QWidget> m_mainWindow;
    DataPointer<Patient> m_currentPatient;
    DataPointer<Study> m_currentStudy;
    DataPointer<Data> m_currentDataItem;
};
