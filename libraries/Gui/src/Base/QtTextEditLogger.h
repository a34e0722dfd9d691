#pragma once

#include "krvGuiExport.h"

#include <QTextEdit>

#include <memory>
#include <ostream>

class QtLoggersStreambuf;

// A text edit that is also an output stream: every flushed text is appended
// to the edit as a paragraph of its own.
class KRV_GUI_EXPORT QtTextEditLogger : public QTextEdit, public std::basic_ostream<char>
{
    Q_OBJECT

public:
    explicit QtTextEditLogger(QWidget* parent = nullptr);
    ~QtTextEditLogger() override;

    QtTextEditLogger(const QtTextEditLogger&) = delete;
    QtTextEditLogger& operator=(const QtTextEditLogger&) = delete;

private slots:
    void syncSL();

private:
    std::unique_ptr<QtLoggersStreambuf> m_buffer;
};
