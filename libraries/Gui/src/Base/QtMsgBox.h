#pragma once

#include "krvGuiExport.h"

#include <QMessageBox>

// A modal message box with a printf-style message.
class KRV_GUI_EXPORT QtMsgBox : public QMessageBox
{
    Q_OBJECT

public:
    enum MsgType {
        Information = 0,
        Critical = 1,
        Warning = 2,
        // A warning box with No (the escape button) and Yes (the default).
        Question = 3,
    };

    QtMsgBox();
    ~QtMsgBox() override;

    // Formats the message from format and the arguments (printf rules, of
    // any length; pass text that is not yours through "%s"), shows it under
    // the caption in the box of the type and returns the pressed button:
    // QMessageBox::Ok (1024) for the plain boxes, QMessageBox::Yes (16384)
    // or QMessageBox::No (65536) for a question. A null caption gives an
    // empty title; other types behave as Information.
    static int postAndWait(QWidget* parent, MsgType type, const char* caption, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
};
