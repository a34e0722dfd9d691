#pragma once

#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <ostream>

class QtLoggersStreambuf;
class QWidget;

// An output stream whose flushed text pops up in a modal message box: the
// stream of a user log channel ("UINFO", "UWARNING", "UERROR"). Text is
// collected until the stream is flushed (std::endl, std::flush, or the end
// of a log line); the flushing code then waits until the box is closed.
// Text flushed in another thread is shown by the thread that owns the
// logger, once its event loop runs.
class KRV_GUI_EXPORT QtMessageBoxLogger : public QObject, public std::basic_ostream<char>
{
    Q_OBJECT

public:
    // type 0 information, 1 warning, 2 error; any other type shows nothing.
    // The parent widget is not owned.
    QtMessageBoxLogger(int type, QWidget* parent);
    ~QtMessageBoxLogger() override;

    QtMessageBoxLogger(const QtMessageBoxLogger&) = delete;
    QtMessageBoxLogger& operator=(const QtMessageBoxLogger&) = delete;

private slots:
    void syncSL();

private:
    void show(const QString& message);

    int m_type;
    QPointer<QWidget> m_parent;
    std::unique_ptr<QtLoggersStreambuf> m_buffer;
};
