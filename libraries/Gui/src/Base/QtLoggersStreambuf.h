#pragma once

#include "krvGuiExport.h"

#include <QObject>
#include <QStringList>

#include <mutex>
#include <sstream>

// The stream buffer of the GUI loggers: collects the text written to the
// stream and, on every flush, sets it aside as one message and emits
// syncSI(). The logger takes the messages in its slot, possibly in another
// thread than the writer's (a worker thread logging to a user channel), so
// the messages are handed over under a lock.
class KRV_GUI_EXPORT QtLoggersStreambuf : public QObject, public std::basic_stringbuf<char>
{
    Q_OBJECT

public:
    explicit QtLoggersStreambuf(QObject* parent = nullptr);
    ~QtLoggersStreambuf() override;

    // The messages flushed since the last call, oldest first, each without
    // the line end that closed it.
    QStringList takeMessages();

signals:
    void syncSI();

protected:
    int sync() override;

private:
    std::mutex m_mutex;
    QStringList m_messages;
};
