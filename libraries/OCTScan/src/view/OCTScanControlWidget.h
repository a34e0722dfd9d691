#pragma once

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "data/SegmentationMask.h"

#include <QMap>
#include <QPolygonF>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

class Data;
class QListWidget;
class QPushButton;

namespace krv {
class RegionTool;
}

namespace krv::oct {

class LocalizerControlWidget;
class OCTScanSelectionWidget;
class OCTSegmentationSelectionWidget;

// The control panel of the interactive OCT modules: the scans of the current
// study and the segmentations of the chosen scan, the meta information of the
// scan and of the active B-scan, the localizer with the B-scan positions, and
// the "Edit Mask" dialog in which mask polygons are drawn on the localizer.
// It segments nothing itself: it reports the user's choices through its
// signals, and the module answers through its slots.
//
// The mask being edited is always that of the last segmentation set: clearing
// the panel or showing another scan lets go of it and switches "Edit Mask"
// off, so that polygons drawn on one scan never land in the mask of another.
class OCTScanControlWidget : public QWidget
{
    Q_OBJECT

public:
    // Throws krv::WatchdogException when one of its connections fails.
    OCTScanControlWidget();
    ~OCTScanControlWidget() override;

    QSize sizeHint() const override;

    // One line "key: value" per entry in key order; entries whose value has
    // no text are left out.
    virtual void showOCTScanInfo(const QMap<QString, QVariant>& metaInfo);

    // Lists the scan's segmentations afresh, after one was created or deleted.
    void updateSegmentationList(const OCTScanPtr& oct);

signals:
    void aScanSelected(int AScanIndex);
    void bScanSelected(int BScanIndex);
    // A scan chosen in the scan list has been loaded and shown.
    void newOCTScanLoaded(OCTScanPtr oct);
    // A scan that is not loaded yet was highlighted in the scan list.
    void OCTScanDeselected();
    void segmentationSelected(OCTScanSegPtr segmentation);
    void btnNewSegmentationPressed();
    void deleteSegment(OCTScanSegPtr segmentation);

public slots:
    // Decodes the scan if need be (which may take long and throws on a broken
    // export), shows it and opens it at its middle B-scan, which is
    // announced. Throws krv::Assertion for a null scan.
    void setOCT(OCTScanPtr oct);
    // Throws krv::Assertion without a scan; an index outside the B-scans
    // empties the B-scan information and leaves the localizer as it is.
    void setActiveBScan(int bScanIndex);
    void setActiveAScan(int aScanIndex);
    void refresh();
    void openEditMaskFrame();
    // Shows the segmentation's mask and selects it in the list; "Edit Mask"
    // is on for segmentable scan patterns. Throws krv::Assertion for a null
    // segmentation, scan or mask.
    void setOCTScanSegmentation(OCTScanSegPtr octScanSeg);
    // Empties the localizer, the segmentation list and the information lists
    // and lets go of the scan and the mask.
    void clearOCT();
    // Shows the segmentation's mask as it is now, after a run changed it.
    void updateMask(OCTScanSegPtr segmentation);

protected slots:
    void octScanSelected(Data* data);
    void octScanHighlighted(Data* data);

private slots:
    void polygonCreated(QPolygonF polygonPoints);
    void deleteAllMasks();
    void btnDeleteSegmentationPressed();

private:
    void buildLayout();
    void connectChildren();
    void showBScanInfo(int bScanIndex);
    // Switches "Edit Mask" off and lets go of the mask.
    void dropMask();
    void showError(const QString& title, const QString& text);

    // Reused by every mask dialog; it is put into the dialog's scene only
    // while the dialog runs, so the scene never deletes it.
    std::unique_ptr<krv::RegionTool> m_activeRegionTool;
    OCTScanSelectionWidget* m_octSelectionWidget;
    OCTSegmentationSelectionWidget* m_segmentationSelectionWidget;
    QListWidget* m_octInfoList;
    QListWidget* m_bScanInfoList;
    QPushButton* m_btnEditMask;
    LocalizerControlWidget* m_localizerWidget;
    OCTScanPtr m_oct;
    SegmentationMaskPtr m_mask;
};

} // namespace krv::oct
