/*
 * Shows the progress of long work either in a dialog or as a wait cursor, one at a time, since
 * both ways of starting first end what is running. Ticks advance a count held here, pass it to the
 * dialog and then let pending events run, which is how a click on Cancel gets through. Once the
 * dialog is cancelled or gone, ticks and changes of progress or text no longer touch it. The
 * dialog is held by a guarded pointer, so its absence has to be expected in every method that uses
 * it.
 */
#include "Base/QtCaProgressMonitor.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QProgressDialog>

#include <algorithm>

bool QtCaProgressMonitor::m_flushX = false;
bool QtCaProgressMonitor::m_syncX = false;

void QtCaProgressMonitor::attach(QWidget* parent)
{
    setInstance(new QtCaProgressMonitor(parent));
}

QtCaProgressMonitor::QtCaProgressMonitor(QWidget* parent)
    : m_parent(parent)
{
}

QtCaProgressMonitor::~QtCaProgressMonitor()
{
    // The installed monitor is deleted at process exit, after the
    // application object: widgets and cursors are gone with it then.
    if (!QCoreApplication::instance())
        return;
    // The guarded pointer is null if the parent widget has already deleted the dialog, and
    // deleting null does nothing.
    delete m_dialog.data();
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
}

QProgressDialog* QtCaProgressMonitor::dialog() const
{
    return m_dialog.data();
}

void QtCaProgressMonitor::start(const std::string& text, int totalSteps, bool cancelable, bool showCounter,
                                int progressStep)
{
    // Removes a dialog or wait cursor still up from an earlier start; otherwise the old dialog
    // would be left behind and the override cursor never restored.
    end();
    m_showCounter = showCounter;
    m_text = text;
    m_progressStep = progressStep;
    m_progress = 0;

    const QString label = QString::fromStdString(text);
    if (cancelable)
        m_dialog = new QProgressDialog(label, tr("Cancel"), 0, totalSteps, m_parent, Qt::Dialog);
    else
        m_dialog = new QProgressDialog(label, QString(), 0, totalSteps, m_parent, Qt::Popup);
    // Observers hear of Cancel while the user's click is handled, so that a
    // loop that ticks stops at its next step.
    connect(m_dialog.data(), SIGNAL(canceled()), this, SLOT(cancel()));
    m_dialog->setValue(0);
    m_dialog->setMinimumDuration(m_minimumDuration);
    m_dialog->raise();
    updateText();
    if (m_flushX) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->flush();
    }
}

void QtCaProgressMonitor::start(const QString& text, int totalSteps, bool cancelable, bool showCounter,
                                int progressStep)
{
    // Hands over to the std::string overload, so that both kinds of text take one path.
    CaProgressMonitor& monitor = *this;
    monitor.start(text.toStdString(), totalSteps, cancelable, showCounter, progressStep);
}

void QtCaProgressMonitor::start()
{
    end();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors form a stack, so each one set needs exactly one restore. The flag remembers
    // that this monitor owes one.
    m_busyCursor = true;
}

void QtCaProgressMonitor::end()
{
    // Without a dialog or a wait cursor this does nothing, so it may be called repeatedly.
    if (m_dialog) {
        m_dialog->reset();
        delete m_dialog.data();
        m_dialog = nullptr;
    } else if (m_busyCursor) {
        QApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
}

void QtCaProgressMonitor::reset()
{
    if (!m_dialog)
        return;
    m_progress = 0;
    m_dialog->setValue(0);
    update();
}

int QtCaProgressMonitor::getProgress() const
{
    // The count itself survives end(), so the dialog decides whether it still means anything.
    return m_dialog ? m_progress : 0;
}

void QtCaProgressMonitor::setProgress(int progress)
{
    if (!isActive())
        return;
    m_progress = progress;
    m_dialog->setValue(progress);
}

int QtCaProgressMonitor::getTotalSteps() const
{
    return m_dialog ? m_dialog->maximum() : 0;
}

void QtCaProgressMonitor::setTotalSteps(int totalSteps)
{
    if (isActive())
        m_dialog->setMaximum(totalSteps);
}

std::string QtCaProgressMonitor::getText()
{
    return m_text;
}

void QtCaProgressMonitor::setText(const QString& text)
{
    // The text is kept even while no dialog is active, but the next start with a text replaces it.
    m_text = text.toStdString();
    updateText();
}

void QtCaProgressMonitor::setText(const std::string& text)
{
    m_text = text;
    updateText();
}

bool QtCaProgressMonitor::getShowCounterFlag() const
{
    return m_showCounter;
}

void QtCaProgressMonitor::setShowCounterFlag(bool counterVisible)
{
    m_showCounter = counterVisible;
    updateText();
}

void QtCaProgressMonitor::setDialogCaption(const QString& caption)
{
    if (m_dialog)
        m_dialog->setWindowTitle(caption);
}

void QtCaProgressMonitor::setMinimumDuration(int milliseconds)
{
    // Read when a dialog is created, so a change takes effect from the next start, not on a dialog
    // already up.
    m_minimumDuration = milliseconds;
}

int QtCaProgressMonitor::getMinimumDuration()
{
    return m_minimumDuration;
}

void QtCaProgressMonitor::tick()
{
    // A cancelled or ended monitor returns before the event handling below, so further ticks do
    // not keep the window responsive.
    if (!isActive())
        return;
    const int maximum = m_dialog->maximum();
    if (maximum == 0) {
        // A busy indicator: the progress only counts the ticks.
        m_progress += m_progressStep;
        update();
        m_dialog->setValue(m_progress);
    } else if (m_progress < maximum) {
        // With a maximum of 10 and a step of 4, the ticks count 4, 8 and 12. The bar is given 10
        // instead of 12, and later ticks no longer advance the count.
        m_progress += m_progressStep;
        update();
        m_dialog->setValue(std::min(m_progress, maximum));
    }
    // Must stay last: a Cancel handled here may lead an observer to end the monitor, and the
    // dialog is then deleted. It also runs when the count is already full.
    QCoreApplication::processEvents();
}

void QtCaProgressMonitor::update()
{
    if (isActive() && m_showCounter)
        updateText();
}

void QtCaProgressMonitor::updateText()
{
    if (!isActive())
        return;
    // Rebuilt from the plain text each time, so that counters do not pile up behind one another.
    QString label = QString::fromStdString(m_text);
    const int maximum = m_dialog->maximum();
    // Without a positive maximum there is nothing to count against.
    if (m_showCounter && maximum >= 1)
        label += counterText(m_progress, maximum);
    m_dialog->setLabelText(label);
}

void QtCaProgressMonitor::cancel()
{
    notify(CANCELLED, nullptr);
}

bool QtCaProgressMonitor::isActive() const
{
    // The pointer is tested first, as it is null before a start, after end() and once the parent
    // has deleted the dialog.
    return m_dialog && !m_dialog->wasCanceled();
}

QString QtCaProgressMonitor::counterText(int progress, int maximum)
{
    // One column more than the digits of maximum - 1 (ceil(log10(maximum)),
    // counted exactly): 120 gives 4 columns, 100 gives 3, 1 gives 1.
    int width = 1;
    // For 120 the rest runs through 119, 11 and 1, three rounds that raise the width from 1 to 4.
    // Starting from maximum - 1 is what keeps 100 at 3.
    for (int rest = maximum - 1; rest > 0; rest /= 10)
        ++width;
    // A fixed width for both numbers keeps the label from changing length as the count grows. At
    // width 4, 5 is padded with three blanks and 120 with one.
    return QStringLiteral("%1 of %2").arg(progress, width).arg(maximum, width);
}
