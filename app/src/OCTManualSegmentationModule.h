#pragma once

#include "OCTModule.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace krv::oct {

class OCTSegmentationEditorWidget;

// The tab "OCT Manual Segmentation": the control panel beside the B-scan
// editor, in which the user picks a layer (Shift) and moves its boundary with
// the mouse. The panel's choice of B-scan and A-scan goes straight to the
// editor. Edits change the segmentation object itself and are written with
// the patient, not by this tab.
class OCTManualSegmentationModule : public OCTModule
{
    Q_OBJECT

public:
    OCTManualSegmentationModule(OCTDataHolder* holder, QString name);
    ~OCTManualSegmentationModule() override;

public slots:
    QWidget* getMainWidget() override;
    void setOCTScan(OCTScanPtr oct) override;
    void setOCTScanSegmentation(OCTScanSegPtr octSeg) override;
    void clearOCT() override;

private:
    // A host whose editor could not be built is left alone: it has nothing
    // to show anything in.
    bool hasEditor() const;

    QPointer<QWidget> m_mainWidget;
    OCTSegmentationEditorWidget* m_segmentationViewer = nullptr;
};

} // namespace krv::oct
