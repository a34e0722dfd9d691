#pragma once

#include "data/OCTScan.h"
#include "data/SegmentationMask.h"

#include <QWidget>

class QLCDNumber;
class QToolButton;

namespace krv::oct {

class LocalizerGraphicsViewer;

// The localizer block of the OCT control panel: the localizer with the B-scan
// lines, arrow buttons that step through the B-scans and the number of the
// active B-scan. It passes the localizer's selections on as its own signals.
class LocalizerControlWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LocalizerControlWidget(QWidget* parent = nullptr);
    ~LocalizerControlWidget() override;

    // Empties the localizer and disables the number and the buttons.
    void clear();
    int getActiveSlice() const;
    // Throws krv::Assertion for a null mask.
    void setMask(const SegmentationMaskPtr& mask);
    // Throws krv::Assertion for a null scan or one without B-scans; decoding
    // failures of the scan reach the caller.
    void setOCT(const OCTScanPtr& scan);

    LocalizerGraphicsViewer* getLocalizerViewer() const { return m_localizerViewer; }

signals:
    void aScanSelected(int index);
    void bScanSelected(int index);

public slots:
    // Highlights the B-scan and shows its number; an index outside the
    // B-scans is ignored. Emits nothing: the caller chose the index.
    void setActiveSlice(int index);
    void setActivePosition(int index);
    void decreaseSlice();
    void increaseSlice();

private:
    LocalizerGraphicsViewer* m_localizerViewer;
    QLCDNumber* m_sliceNumber;
    QToolButton* m_nextButton;
    QToolButton* m_previousButton;
};

} // namespace krv::oct
