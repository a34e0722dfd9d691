/*
 * Ties an output stream to a buffer of its own, so that each flush emits syncSI() and syncSL()
 * shows the waiting messages one after another in modal boxes.
 */
#include "Base/QtMessageBoxLogger.h"

#include "Base/QtLoggersStreambuf.h"
#include "Base/ScrollingMessageBox.h"

#include <iterator>

QtMessageBoxLogger::QtMessageBoxLogger(int type, QWidget* parent)
    : std::basic_ostream<char>(nullptr), m_type(type), m_parent(parent),
      m_buffer(std::make_unique<QtLoggersStreambuf>())
{
    // The stream base is built before m_buffer and so starts without a buffer; setting one here
    // also clears the bad state that a null buffer puts the stream in.
    rdbuf(m_buffer.get());
    connect(m_buffer.get(), SIGNAL(syncSI()), this, SLOT(syncSL()));
}

QtMessageBoxLogger::~QtMessageBoxLogger()
{
    // The stream must let go first, since the member m_buffer is destroyed before the stream base.
    rdbuf(nullptr);
}

void QtMessageBoxLogger::syncSL()
{
    for (const QString& message : m_buffer->takeMessages())
        show(message);
}

void QtMessageBoxLogger::show(const QString& message)
{
    struct Kind
    {
        QMessageBox::Icon icon;
        const char* title;
    };
    static const Kind kinds[] = {
        {QMessageBox::Information, QT_TR_NOOP("Information")},
        {QMessageBox::Warning, QT_TR_NOOP("Warning")},
        {QMessageBox::Critical, QT_TR_NOOP("Error")},
    };
    if (m_type < 0 || m_type >= int(std::size(kinds)))
        return;
    const Kind& kind = kinds[m_type];
    // A long message (a list of files, say) scrolls within the screen.
    ScrollingMessageBox box(kind.icon, tr(kind.title), message, QMessageBox::Ok, m_parent);
    box.exec();
}
