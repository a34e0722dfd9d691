#pragma once

#include "OCTModule.h"

#include "layerSeg/SegInterface.h"

#include <QPointer>
#include <QSharedPointer>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace krv::oct {

class OCTSegmentationViewerWidget;
class SegUpdateDialog;

// The tab "OCT Auto-Segmentation": the current B-scan with its layers, the
// three segmentation protocols (healthy human retina, human retina with
// drusen, mouse retina) with the two automatic masks, run on the current
// segmentation in the worker thread of the tab's own segmentation interface
// under a modal progress dialog, and the export of scan and segmentation.
// The setting "testSegmentationEnabled" adds a panel that runs a reduced
// protocol with distances typed in by the user.
//
// The run works on a copy of the segmentation and hands its result over
// whole when it has succeeded (SegInterface): an aborted or failed run
// leaves the segmentation as it was. The progress dialog comes up with the
// run's start. From then until the worker has left the run the tab's
// controls are off: an abort ends the run at once, but the step at work
// goes on until it next looks at the abort flag, and a new run would wait
// for it. The run's end is told then: its result shown, or a box that says
// that it was aborted or why it failed.
class OCTAutoSegmentationModule : public OCTModule
{
    Q_OBJECT

public:
    // Starts the worker thread of the tab's segmentation interface.
    OCTAutoSegmentationModule(OCTDataHolder* holder, QString name);
    // The same with the steps run by a worker of the factory's making.
    OCTAutoSegmentationModule(OCTDataHolder* holder, QString name, const SegInterface::WorkerFactory& createWorker);
    ~OCTAutoSegmentationModule() override;

    // During a run: asks whether to abort it and quit; on Yes aborts it and
    // returns once the step at work has stopped, the progress dialog saying
    // so meanwhile. A run that ends while the question is open is held
    // until the answer: Yes abandons it as it said (nothing of it is handed
    // over, so nothing of it is stored), No lets its end be told as usual.
    // After the run's end, only waits for that in the same way.
    QuitAnswer askBeforeQuit() override;

public slots:
    QWidget* getMainWidget() override;
    void setOCTScan(OCTScanPtr oct) override;
    void setOCTScanSegmentation(OCTScanSegPtr octSeg) override;
    void clearOCT() override;

protected slots:
    void segmentAllNormalHuman();
    void segmentAllDrusenHuman();
    void segmentAllMouse();
    void segmentationSuccess();
    void segmentationFailure(QString message);
    void updateButtons();
    void exportOCT();
    void startSegmentTest();

private slots:
    void segmentationAborted();
    void segmentationReleased();

private:
    enum class RunEnd { None, Success, Failure, Aborted };

    void buildMainWidget(const SegInterface::WorkerFactory& createWorker);
    void createViewer(QWidget* parent);
    QWidget* buildOptionsGroup(QWidget* parent);
    QWidget* buildTestGroup(QWidget* parent);
    QWidget* buildExportGroup(QWidget* parent);
    // The protocol on the current segmentation, with the two masks as
    // checked.
    void runProtocol(void (SegInterface::*protocol)(const OCTScanSegPtr&, bool, bool));
    void beginRun();
    // The run that began did not start after all.
    void abandonRun();
    // The run's result in the views, or the box of its abort or failure.
    void tellRunEnd(RunEnd end);
    void setControlsEnabled(bool enabled);
    // Serves the event queue until the worker has left the run.
    void waitForRelease();

    QPointer<QWidget> m_mainWidget;
    QWidget* m_rightWidget = nullptr;
    OCTSegmentationViewerWidget* m_segmentationViewer = nullptr;
    QPushButton* m_btnAutoSegmentNormal = nullptr;
    QPushButton* m_btnAutoSegmentDrusen = nullptr;
    QPushButton* m_btnAutoSegmentMouse = nullptr;
    QCheckBox* m_chkExportMetaImage = nullptr;
    QCheckBox* m_chkExportLayersRaw = nullptr;
    QCheckBox* m_chkExportLayersCSV = nullptr;
    QCheckBox* m_chkExportThicknessCSV = nullptr;
    QPushButton* m_btnExport = nullptr;
    QCheckBox* m_chkUseETDRSMask = nullptr;
    QCheckBox* m_chkUseCenterMask = nullptr;
    QSharedPointer<SegInterface> m_segInterface;
    SegUpdateDialog* m_segUpdateDialog = nullptr;
    // The test panel's fields; null unless the setting asks for the panel.
    QLineEdit* m_minDistTopMiddle = nullptr;
    QLineEdit* m_maxDistTopMiddle = nullptr;
    QLineEdit* m_expectedDistTopMiddle = nullptr;
    QLineEdit* m_regularizationTopMiddle = nullptr;
    QLineEdit* m_minDistMiddleBottom = nullptr;
    QLineEdit* m_maxDistMiddleBottom = nullptr;
    QLineEdit* m_expectedDistMiddleBottom = nullptr;
    QLineEdit* m_regularizationMiddleBottom = nullptr;

    // From a run's start until the worker has left it.
    bool m_running = false;
    // How the run ended, told once the worker has left it.
    RunEnd m_runEnd = RunEnd::None;
    QString m_failure;
    // The segmentation the run works on, as the boxes name it.
    QString m_runSegmentationId;
    // The user chose to abort the run and quit: no box.
    bool m_quitting = false;
};

} // namespace krv::oct
