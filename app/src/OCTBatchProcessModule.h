#pragma once

#include "PatientFilesLook.h"

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "layerSeg/SegInterface.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtAppModule.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "Data/Study.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QProgressDialog;
class QRadioButton;
class QTableWidget;
class QTimer;
class QWidget;

namespace krv::oct {

class BatchLogView;

// The module behind the tab "OCT Batch Processing": it works on the whole
// local repository instead of the current patient. It lists every OCT scan
// of every stored patient, imports a folder tree of device exports into
// patients and one study, and segments the scans whose rows are checked,
// one after another with one protocol, storing each patient after its
// scan's success. A patient file that cannot be read hides no other
// patient: the table lists every patient that can be read, and the log
// names the file, by the name it has then, with why, once until it can be
// read again. While the tab is open the module looks at the repository
// every two seconds, as the patient table does, so that a patient whose
// file can be read again is listed within seconds. Its messages
// go to its own log view; it shows no message boxes, and so asks nothing:
// the current patient's copy that another program made stale while it
// holds changes made here is kept as it is, unstored, and its scans are
// skipped (PatientStore::StaleCopy::Keep).
// The scan table is one stop of Tab: the arrows choose a row and Space
// ticks or clears its check box.
class OCTBatchProcessModule : public QtAppModule
{
    Q_OBJECT

public:
    // Starts the module's own segmentation worker, on a worker of the
    // factory's making when one is given. Throws krv::WatchdogException
    // when its signals cannot be connected.
    explicit OCTBatchProcessModule(QString name,
                                   const SegInterface::WorkerFactory& createWorker = SegInterface::WorkerFactory());
    ~OCTBatchProcessModule() override;

    // During a run: asks whether to abort it and quit, and on Yes ends the
    // run as its Cancel does. The scan at work that ends while the question
    // is open is held until the answer: Yes keeps nothing of it, as the
    // question says, No stores it and goes on. During an import: says that
    // it goes on until it ends or is cancelled, and refuses.
    QuitAnswer askBeforeQuit() override;

public slots:
    // Rebuilds the scan table (rebuildTable) and starts the looks at the
    // repository.
    void activate() override;
    // Stops the looks.
    void deactivate() override;
    QWidget* getMainWidget() override;
    // The look of the timer (child "repositoryLookTimer"): where a patient
    // file came or went, was changed or replaced, or can be read now or no
    // longer since the table was built (PatientFilesLook), the table is
    // rebuilt, and the rows ticked and chosen stay so. Nothing during an
    // import or a run, which rebuild it at their end, and nothing while the
    // repository cannot be listed (its folder gone): the rows shown stay,
    // and the table is rebuilt once it can be listed and differs.
    void lookAtRepository();

    void batchImportOCTs();
    void batchSegmentOCTs();
    // The run's new segmentation holds its result: it joins its study, and
    // the patient is stored.
    void segmentationSuccess();
    // Nothing of the scan's run is kept: its segmentation never joined the
    // study.
    void segmentationFailure(QString reason);
    void segmentationAborted();
    void statusUpdate(QString status);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Protocol { Healthy, Drusen, Mouse };

    void buildWidgets();
    QWidget* buildControls();
    void connectSignals();

    // Rebuilds the scan table from the repository's patients that can be
    // read, and names in the log each patient file that cannot be read and
    // was not named with that reason since it last could be.
    void rebuildTable();
    // The GUIDs of the scans whose rows are ticked, and of the chosen one.
    QStringList tickedScans() const;
    QString chosenScan() const;
    // Ticks the rows of those scans, and makes that scan's row the chosen
    // one again, as the user left them.
    void restoreRows(const QStringList& ticked, const QString& chosen);
    void addScanRow(const OCTScanPtr& scan, const DataPointer<Study>& study, const DataPointer<Patient>& patient,
                    const QString& seriesId);
    void listScansOf(const DataPointer<Patient>& patient);
    void tellUnreadPatientFiles(const std::vector<AppBase::UnreadPatientFile>& unread);

    void startSegmentingNextOCT();
    // Fills the run's progress dialog and closes it as accepted, for good.
    void closeProgressDialog();
    // Takes the next scan off the to-do lists; false when it cannot be
    // segmented, which has been reported.
    bool takeNextScan(OCTScanPtr& scan, DataPointer<Study>& study);
    // When another program changed or removed the run patient's file since
    // it was listed, the patient is read again (PatientStore::refresh,
    // logged) and the scan, the study and the scans still to do of that
    // patient become the fresh copy's; false, after logging it and going
    // on, when the scan is gone. The run asks nothing: the current
    // patient's copy that holds changes made here is kept as it is, and
    // its scans are skipped (false), to be asked about at its next store.
    bool takeFreshCopy(OCTScanPtr& scan, DataPointer<Study>& study);
    // Takes the scans still to do of the run patient, which is kept stale,
    // off the to-do lists and logs them with scan (when not null).
    void skipScansOfKeptPatient(const OCTScanPtr& scan);
    // The scan's new segmentation, named in the study but not yet in it:
    // it joins the study only with the run's result.
    OCTScanSegPtr newSegmentation(const OCTScanPtr& scan, const Study& study);
    void runProtocol(const OCTScanSegPtr& segmentation);
    Protocol checkedProtocol() const;
    void storeRunPatient();
    // Once the worker is idle, drops the pixels of the scan just done when
    // this run decoded them, so that a run over many scans holds one scan's.
    void letGoOfRunScan();
    void goOn();
    void endRun();

    QPointer<QWidget> m_mainWidget;
    QTableWidget* m_table = nullptr;
    BatchLogView* m_log = nullptr;
    QCheckBox* m_etdrsMask = nullptr;
    QCheckBox* m_centerMask = nullptr;
    QLineEdit* m_studyName = nullptr;
    QRadioButton* m_healthy = nullptr;
    QRadioButton* m_drusen = nullptr;
    QRadioButton* m_mouse = nullptr;

    QTimer* m_lookTimer = nullptr;
    // What the repository was when the table was last built.
    PatientFilesLook m_shownFiles;
    // An import or a run is under way, which the looks leave alone.
    enum class Work { None, Import, Run };
    Work m_work = Work::None;

    QList<OCTScanPtr> m_listedScans;
    QList<DataPointer<Study>> m_listedStudies;
    QList<DataPointer<Patient>> m_listedPatients;
    // The patient files that could not be read at the last listing, with
    // the reason they were named with: a table rebuilt after every import
    // and run names them again only for another reason.
    QHash<QString, QString> m_toldUnread;

    QList<OCTScanPtr> m_todoScans;
    QList<DataPointer<Study>> m_todoStudies;
    QList<DataPointer<Patient>> m_todoPatients;

    DataPointer<Patient> m_runPatient;
    DataPointer<Study> m_runStudy;
    OCTScanSegPtr m_runSegmentation;
    OCTScanPtr m_runScan;
    bool m_runDecodedScan = false;
    QSharedPointer<SegInterface> m_segInterface;
    QPointer<QProgressDialog> m_progressDialog;
};

} // namespace krv::oct
