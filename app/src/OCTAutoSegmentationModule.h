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
// From the start of a run until the worker has released the segmentation
// the tab's controls and views are off and nothing reads the segmentation:
// an abort ends the run at once, but the step at work writes on until it
// next looks at the abort flag. The run's result is shown after that.
class OCTAutoSegmentationModule : public OCTModule
{
    Q_OBJECT

public:
    // Starts the worker thread of the tab's segmentation interface.
    OCTAutoSegmentationModule(OCTDataHolder* holder, QString name);
    // The same with the steps run by a worker of the factory's making.
    OCTAutoSegmentationModule(OCTDataHolder* holder, QString name, const SegInterface::WorkerFactory& createWorker);
    ~OCTAutoSegmentationModule() override;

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
    void segmentationReleased();

private:
    enum class RunEnd { None, Success, Failure };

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
    void showRunEndWhenReleased();
    void setControlsEnabled(bool enabled);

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

    bool m_workerHoldsSegmentation = false;
    RunEnd m_pendingRunEnd = RunEnd::None;
};

} // namespace krv::oct
