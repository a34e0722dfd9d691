#pragma once

#include <QDialog>
#include <QSharedPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

namespace krv::oct {

class SegInterface;

// The modal dialog shown while a segmentation run works in the worker
// thread: the state of the run, a log of the steps' status texts, the
// progress in percent and a button that aborts the run. It follows the
// signals of its interface in every run; the module that owns it handles
// the run's result.
//
// After a failure the dialog stays for a second before it goes. After an
// abort it says "Aborting segmentation" for half a second at least, and
// until the step at work has stopped (the interface's release): the tab
// behind it waits for that too. Those pauses run on a timer, so that the
// window keeps painting meanwhile; a run that starts during a pause ends
// it. The abort button is off from the end of a run to the next start, so
// that a run is aborted at most once.
//
// The dialog cannot be closed while a run goes on: Escape and the window's
// close abort the run as the button does, and the dialog goes after the
// abort as above. Until then they do nothing more.
class SegUpdateDialog : public QDialog
{
    Q_OBJECT

public:
    // Throws krv::WatchdogException when the interface's signals cannot be
    // connected (a null interface).
    explicit SegUpdateDialog(QSharedPointer<SegInterface> segInterface, QWidget* parent = nullptr,
                             Qt::WindowFlags flags = Qt::WindowFlags());
    ~SegUpdateDialog() override;

    // Follows this interface from now on, the previous one no longer.
    void setSegInterface(QSharedPointer<SegInterface> segInterface);

public slots:
    void segmentationStarted();
    void statusChanged(QString text);
    void segmentationFailure(QString message);
    // The run was aborted, here or elsewhere.
    void segmentationAborted();
    void segmentationReleased();
    void segmentationSuccess();
    void segmentationProgress(int percentageFinished);
    void abortSegmentation();
    // Escape and the window's close (QDialog::closeEvent rejects).
    void reject() override;

private:
    enum class AfterPause { Hide, Close };

    void initGui();
    void pauseThen(int milliseconds, AfterPause after);
    void endPause();
    // The run's end has been said, and the dialog waits to go.
    bool isEnding() const;

    QLabel* m_status = nullptr;
    QTextEdit* m_log = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_abortButton = nullptr;
    QTimer* m_pause = nullptr;
    AfterPause m_afterPause = AfterPause::Hide;
    // Whether the worker has left the run started last.
    bool m_released = false;
    // After an abort whose pause is over: the dialog goes at the release.
    bool m_hideAtRelease = false;
    QSharedPointer<SegInterface> m_segInterface;
};

} // namespace krv::oct
