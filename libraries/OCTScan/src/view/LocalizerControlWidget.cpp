/*
 * Puts the localizer above two arrows and a number, and keeps these in step with the active
 * B-scan. The viewer holds the active index and the slice count; this widget stores neither and
 * asks for them each time. Indices count from 0, the number shown counts from 1, and 0 means that
 * no B-scan is active. After setOCT a call of setActiveSlice is needed to set the number and the
 * arrows.
 */
#include "view/LocalizerControlWidget.h"

#include "view/LocalizerGraphicsViewer.h"

#include "data/OCTCheck.h"

#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace krv::oct {

namespace {

// Volumes of more than 99 B-scans are common.
constexpr int kSliceNumberDigits = 3;

QToolButton* arrowButton(Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    // Starts disabled because there is nothing to step through until setActiveSlice accepts an
    // index.
    button->setEnabled(false);
    return button;
}

} // namespace

LocalizerControlWidget::LocalizerControlWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Localizer:"), this));

    m_localizerViewer = new LocalizerGraphicsViewer(this);
    layout->addWidget(m_localizerViewer);
    m_localizerViewer->setWheelZoomEnabled(false);
    m_localizerViewer->setDraggingEnabled(false);
    m_localizerViewer->setFixedSize(250, 250);
    // A pick in the viewer is only passed on here. The number and arrows follow when the receiver
    // answers with setActiveSlice.
    connect(m_localizerViewer, SIGNAL(aScanSelected(int)), this, SIGNAL(aScanSelected(int)));
    connect(m_localizerViewer, SIGNAL(bScanSelected(int)), this, SIGNAL(bScanSelected(int)));

    auto* stepper = new QWidget(this);
    auto* stepperLayout = new QHBoxLayout(stepper);
    m_previousButton = arrowButton(Qt::LeftArrow, stepper);
    m_nextButton = arrowButton(Qt::RightArrow, stepper);
    m_sliceNumber = new QLCDNumber(stepper);
    m_sliceNumber->setEnabled(false);
    m_sliceNumber->setDigitCount(kSliceNumberDigits);
    m_sliceNumber->display(0);
    stepperLayout->addWidget(m_previousButton);
    stepperLayout->addWidget(m_nextButton);
    stepperLayout->addWidget(m_sliceNumber);
    layout->addWidget(stepper);
    connect(m_previousButton, SIGNAL(clicked()), this, SLOT(decreaseSlice()));
    connect(m_nextButton, SIGNAL(clicked()), this, SLOT(increaseSlice()));
}

LocalizerControlWidget::~LocalizerControlWidget() = default;

void LocalizerControlWidget::setActiveSlice(int index)
{
    // Before a scan is set there are no slices, so every index is ignored.
    const int count = m_localizerViewer->getSliceCount();
    if (index < 0 || index >= count)
        return;
    m_localizerViewer->setActiveSlice(index);
    m_sliceNumber->display(index + 1);
    // Of 25 B-scans, index 0 shows 1 and disables the left arrow, index 24 shows 25 and disables
    // the right one. A single B-scan disables both.
    m_previousButton->setEnabled(index != 0);
    m_nextButton->setEnabled(index != count - 1);
}

void LocalizerControlWidget::decreaseSlice()
{
    const int index = m_localizerViewer->getActiveSlice();
    if (index > 0) {
        // The state changes before the signal, so a receiver that asks for the active slice
        // already gets the new one.
        setActiveSlice(index - 1);
        emit bScanSelected(index - 1);
    }
}

void LocalizerControlWidget::increaseSlice()
{
    // With no active slice, index -1, the step leads to B-scan 0.
    const int index = m_localizerViewer->getActiveSlice() + 1;
    if (index < m_localizerViewer->getSliceCount()) {
        setActiveSlice(index);
        emit bScanSelected(index);
    }
}

void LocalizerControlWidget::setActivePosition(int index)
{
    m_localizerViewer->setActivePosition(index);
}

int LocalizerControlWidget::getActiveSlice() const
{
    return m_localizerViewer->getActiveSlice();
}

void LocalizerControlWidget::clear()
{
    m_localizerViewer->clearOCT();
    m_sliceNumber->display(0);
    m_sliceNumber->setEnabled(false);
    m_previousButton->setEnabled(false);
    m_nextButton->setEnabled(false);
}

void LocalizerControlWidget::setMask(const SegmentationMaskPtr& mask)
{
    KRV_OCT_CHECK(!mask, "krv::oct::LocalizerControlWidget::setMask", "Segmentation mask is null.");
    m_localizerViewer->setMask(mask);
}

void LocalizerControlWidget::setOCT(const OCTScanPtr& scan)
{
    constexpr const char* operation = "krv::oct::LocalizerControlWidget::setOCT";
    KRV_OCT_CHECK(!scan, operation, "OCT scan is null.");
    // Must come before the count is read and before the viewer gets the scan, since the viewer
    // turns away a scan that is not loaded.
    scan->ensureLoaded();
    KRV_OCT_CHECK(scan->getNrOfBScans() == 0, operation, "OCT scan has no BScans.");
    // The viewer resets its active slice here, so the number and arrows keep their former state
    // until setActiveSlice is called.
    m_localizerViewer->setOCT(scan);
    m_sliceNumber->setEnabled(true);
}

} // namespace krv::oct
