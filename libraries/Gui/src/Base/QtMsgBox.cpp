/*
 * Formats a printf-style message, runs it in a local modal QMessageBox set up by type, and returns
 * the code of the button that closed it.
 */
#include "Base/QtMsgBox.h"

#include <QApplication>

#include <cstdarg>

QtMsgBox::QtMsgBox() = default;

QtMsgBox::~QtMsgBox() = default;

int QtMsgBox::postAndWait(QWidget* parent, MsgType type, const char* caption, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The format is read as UTF-8. With a null format the arguments are never touched and the box
    // has an empty text.
    const QString message = format ? QString::vasprintf(format, arguments) : QString();
    va_end(arguments);
    const QString title = caption ? QString::fromUtf8(caption) : QString();

    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(message);
    switch (type) {
    case Critical:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case Question:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Pressing Escape or closing the window therefore returns No, so a question never ends
        // without an answer.
        box.setEscapeButton(QMessageBox::No);
        break;
    case Information:
    default:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    }
    // Information and values outside the enum get no beep here.
    if (type == Critical || type == Warning || type == Question)
        QApplication::beep();
    // The standard buttons carry the values of the classic button codes.
    return box.exec();
}
