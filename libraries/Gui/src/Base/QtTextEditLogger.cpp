/*
 * Appends each flushed message to the text edit, its stream buffer calling syncSL() through a
 * signal at every flush.
 */
#include "Base/QtTextEditLogger.h"

#include "Base/QtLoggersStreambuf.h"

QtTextEditLogger::QtTextEditLogger(QWidget* parent)
    : QTextEdit(parent), std::basic_ostream<char>(nullptr), m_buffer(std::make_unique<QtLoggersStreambuf>())
{
    rdbuf(m_buffer.get());
    connect(m_buffer.get(), SIGNAL(syncSI()), this, SLOT(syncSL()));
}

QtTextEditLogger::~QtTextEditLogger()
{
    // The stream must let go of m_buffer, which dies before the stream base.
    rdbuf(nullptr);
}

void QtTextEditLogger::syncSL()
{
    for (const QString& message : m_buffer->takeMessages())
        append(message);
}
