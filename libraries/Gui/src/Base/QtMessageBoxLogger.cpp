#include "Base/QtMessageBoxLogger.h"

#include "Base/QtLoggersStreambuf.h"

#include <QMessageBox>

QtMessageBoxLogger::QtMessageBoxLogger(int type, QWidget* parent)
    : std::basic_ostream<char>(nullptr), m_type(type), m_parent(parent),
      m_buffer(std::make_unique<QtLoggersStreambuf>())
{
    rdbuf(m_buffer.get());
    connect(m_buffer.get(), SIGNAL(syncSI()), this, SLOT(syncSL()));
}

QtMessageBoxLogger::~QtMessageBoxLogger()
{
    rdbuf(nullptr);
}

void QtMessageBoxLogger::syncSL()
{
    for (const QString& message : m_buffer->takeMessages())
        show(message);
}

void QtMessageBoxLogger::show(const QString& message)
{
    switch (m_type) {
    case 0:
        QMessageBox::information(m_parent, tr("Information"), message, QMessageBox::Ok);
        break;
    case 1:
        QMessageBox::warning(m_parent, tr("Warning"), message, QMessageBox::Ok);
        break;
    case 2:
        QMessageBox::critical(m_parent, tr("Error"), message, QMessageBox::Ok);
        break;
    default:
        break;
    }
}
