#pragma once

#include "Base/CaProgressMonitor.h"
#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <string>

class QProgressDialog;
class QWidget;

// The process-wide progress monitor of the GUI: start(text, ...) shows a
// progress dialog over the parent widget that tick() advances, start() alone
// a wait cursor. tick() handles pending events, so the dialog repaints and
// its Cancel button works inside long loops; Cancel notifies
// CaProgressMonitor::CANCELLED at once (an observer may end the monitor
// then) and leaves the dialog inert until end() or the next start.
class KRV_GUI_EXPORT QtCaProgressMonitor : public QObject, public CaProgressMonitor
{
    Q_OBJECT

public:
    // Installs a monitor over parent (not owned) in place of the installed
    // one, which is deleted.
    static void attach(QWidget* parent);
    // Observers attach to the monitor's events as to any subject.
    using CaSubject::attach;

    ~QtCaProgressMonitor() override;

    QtCaProgressMonitor(const QtCaProgressMonitor&) = delete;
    QtCaProgressMonitor& operator=(const QtCaProgressMonitor&) = delete;

    // The dialog between start(text, ...) and end(), else null.
    QProgressDialog* dialog() const;

    int getProgress() const override;
    int getTotalSteps() const override;
    std::string getText() override;
    bool getShowCounterFlag() const override;
    void setMinimumDuration(int milliseconds) override;
    int getMinimumDuration() override;

    static void setFlushX(bool flush) { m_flushX = flush; }
    static bool isFlushX() { return m_flushX; }
    static void setSyncX(bool sync) { m_syncX = sync; }
    static bool isSyncX() { return m_syncX; }

public slots:
    void start(const std::string& text, int totalSteps = 100, bool cancelable = true, bool showCounter = false,
               int progressStep = 1) override;
    virtual void start(const QString& text, int totalSteps = 100, bool cancelable = true,
                       bool showCounter = false, int progressStep = 1);
    void start() override;
    void end() override;
    void reset() override;
    void setProgress(int progress) override;
    void setTotalSteps(int totalSteps) override;
    virtual void setText(const QString& text);
    void setText(const std::string& text) override;
    void setShowCounterFlag(bool counterVisible) override;
    virtual void setDialogCaption(const QString& caption);
    void tick() override;

protected:
    explicit QtCaProgressMonitor(QWidget* parent = nullptr);

    // Refreshes the counter of the label.
    virtual void update();
    // The label: the text, followed by the counter when it is shown.
    void updateText();

private slots:
    void cancel();

private:
    bool isActive() const;
    // "  5 of 120": both numbers right-aligned in the width of the largest.
    static QString counterText(int progress, int maximum);

    static bool m_flushX;
    static bool m_syncX;

    bool m_showCounter = false;
    int m_progress = 0;
    int m_progressStep = 1;
    int m_minimumDuration = 50;
    std::string m_text;
    QPointer<QWidget> m_parent;
    // Owned; guarded, because the parent deletes it when it goes first.
    QPointer<QProgressDialog> m_dialog;
    bool m_busyCursor = false;
};
