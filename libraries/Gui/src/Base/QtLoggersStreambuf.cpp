#include "Base/QtLoggersStreambuf.h"

QtLoggersStreambuf::QtLoggersStreambuf(QObject* parent)
    : QObject(parent)
{
}

QtLoggersStreambuf::~QtLoggersStreambuf() = default;

QStringList QtLoggersStreambuf::takeMessages()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QStringList messages;
    messages.swap(m_messages);
    return messages;
}

int QtLoggersStreambuf::sync()
{
    std::string text = str();
    if (text.empty())
        return 0; // a flush with nothing written since the last one
    str(std::string());
    // A log line ends with a line end; the message is the line.
    if (text.back() == '\n')
        text.pop_back();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_messages << QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    }
    emit syncSI();
    return 0;
}
