/*
 * Shows one segmentation run at a time, driven by the signals of the interface it is connected to.
 * Start resets the state and opens the window, texts and percentages update it, and success hides
 * it at once. Failure and abort switch the button off and start a shared single-shot timer, whose
 * end closes or hides the window. After an abort two events must both have happened, the pause's
 * end and the worker's release, and whichever comes last hides the dialog.
 */
#include "view/SegUpdateDialog.h"

#include "data/OCTCheck.h"
#include "layerSeg/SegInterface.h"

#include "Base/Exception.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <iostream>

namespace krv::oct {

namespace {

const int failurePauseMs = 1000;
const int abortPauseMs = 500;

void trace(const char* text)
{
    // The function name is fixed text, so these lines are right only for calls made from
    // segmentationSuccess.
    std::cout << detail::checkMessage(__FILE__, "krv::oct::SegUpdateDialog::segmentationSuccess",
                                      QString::fromLatin1(text))
              << std::endl;
}

} // namespace

SegUpdateDialog::SegUpdateDialog(QSharedPointer<SegInterface> segInterface, QWidget* parent,
                                 Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // The widgets and the timer come first, because the slots connected next use them without a
    // null check.
    initGui();
    setSegInterface(std::move(segInterface));
}

SegUpdateDialog::~SegUpdateDialog() = default;

void SegUpdateDialog::initGui()
{
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    m_status = new QLabel(this);
    m_log = new QTextEdit(this);
    m_log->setFixedSize(400, 300);
    m_log->setReadOnly(true);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_abortButton = new QPushButton(QStringLiteral("Abort Segmentation"), this);
    // On from a run's start to its end only: there is nothing to abort before.
    m_abortButton->setEnabled(false);

    layout->addWidget(m_status);
    layout->addWidget(m_log);
    layout->addWidget(m_progress);
    layout->addWidget(m_abortButton);
    KRV_ASSERT(connect(m_abortButton, SIGNAL(clicked()), this, SLOT(abortSegmentation())));

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    // A pause must last at least as long as it says.
    m_pause->setTimerType(Qt::PreciseTimer);
    connect(m_pause, &QTimer::timeout, this, &SegUpdateDialog::endPause);
}

void SegUpdateDialog::setSegInterface(QSharedPointer<SegInterface> segInterface)
{
    // Without this the earlier interface would go on driving the dialog, and setting the same one
    // twice would run each slot twice per signal.
    if (m_segInterface)
        disconnect(m_segInterface.data(), nullptr, this, nullptr);
    m_segInterface = std::move(segInterface);
    SegInterface* source = m_segInterface.data();
    KRV_ASSERT(connect(source, SIGNAL(segmentationStarted()), this, SLOT(segmentationStarted())));
    KRV_ASSERT(connect(source, SIGNAL(statusChanged(QString)), this, SLOT(statusChanged(QString))));
    KRV_ASSERT(connect(source, SIGNAL(segmentationFailure(QString)), this, SLOT(segmentationFailure(QString))));
    KRV_ASSERT(connect(source, SIGNAL(segmentationAborted()), this, SLOT(segmentationAborted())));
    KRV_ASSERT(connect(source, SIGNAL(segmentationReleased()), this, SLOT(segmentationReleased())));
    KRV_ASSERT(connect(source, SIGNAL(segmentationSuccess()), this, SLOT(segmentationSuccess())));
    KRV_ASSERT(connect(source, SIGNAL(segmentationProgress(int)), this, SLOT(segmentationProgress(int))));
}

void SegUpdateDialog::segmentationStarted()
{
    // What is left of the last run's pause would close this run's window.
    m_pause->stop();
    // A release left from the last run would let this run's abort hide the window before its own
    // step has stopped.
    m_released = false;
    m_hideAtRelease = false;
    m_abortButton->setEnabled(true);
    m_status->setText(QStringLiteral("Segmenting..."));
    m_log->clear();
    m_log->append(QStringLiteral("Segmentation started"));
    show();
}

void SegUpdateDialog::statusChanged(QString text)
{
    m_log->append(text);
}

void SegUpdateDialog::segmentationProgress(int percentageFinished)
{
    m_progress->setValue(percentageFinished);
}

void SegUpdateDialog::segmentationSuccess()
{
    trace("s u c c e s s");
    m_abortButton->setEnabled(false);
    m_progress->setValue(100);
    m_status->setText(QStringLiteral("Segmentation success"));
    trace("close");
    hide();
}

void SegUpdateDialog::segmentationFailure(QString message)
{
    m_abortButton->setEnabled(false);
    m_status->setText(QStringLiteral("Segmentation failed:\n") + message);
    pauseThen(failurePauseMs, AfterPause::Close);
}

void SegUpdateDialog::abortSegmentation()
{
    // Said before the interface is asked: it answers at once.
    segmentationAborted();
    m_segInterface->abortSegmentation();
}

void SegUpdateDialog::segmentationAborted()
{
    // An abort from the button is told twice, by abortSegmentation and then by the interface; the
    // second must not start the pause anew.
    if (isEnding())
        return;
    m_abortButton->setEnabled(false);
    m_status->setText(QStringLiteral("Aborting segmentation"));
    pauseThen(abortPauseMs, AfterPause::Hide);
}

void SegUpdateDialog::segmentationReleased()
{
    // A release during the pause is only noted here, and endPause acts on it.
    m_released = true;
    if (!m_hideAtRelease)
        return;
    m_hideAtRelease = false;
    hide();
}

bool SegUpdateDialog::isEnding() const
{
    // The abort's two waits follow each other: the timer runs first, then the flag holds until the
    // release.
    return m_pause->isActive() || m_hideAtRelease;
}

void SegUpdateDialog::reject()
{
    // Hiding the dialog would leave the run going on unseen, and the window
    // behind it open to the user while its tab waits for the run.
    if (m_abortButton->isEnabled()) {
        abortSegmentation();
        return;
    }
    // The pause or the release will take the window away; going now would cut either short.
    if (isEnding())
        return;
    QDialog::reject();
}

void SegUpdateDialog::pauseThen(int milliseconds, AfterPause after)
{
    // Starting a running timer restarts it, so a later call replaces both the time and the action:
    // a failure 200 ms into an abort's pause closes the dialog at 1200 ms.
    m_afterPause = after;
    m_pause->start(milliseconds);
}

void SegUpdateDialog::endPause()
{
    // A single-shot timer is inactive by the time it fires, so this close passes the isEnding
    // check in reject.
    if (m_afterPause == AfterPause::Close) {
        close();
        return;
    }
    // Released at 200 ms, the dialog hides here at 500 ms; released at 2000 ms, it stays until
    // segmentationReleased hides it then.
    if (m_released)
        hide();
    else
        m_hideAtRelease = true;
}

} // namespace krv::oct
