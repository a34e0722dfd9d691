#pragma once

#include "krvGuiExport.h"

#include <QMessageBox>

class QScrollArea;

// A message box that stays on the screen however long its text is: a text
// taller than three fifths of the screen's free height is shown in a
// scroll area of that height, so that the buttons stay within reach; a
// shorter one is shown as QMessageBox shows it. The text itself is that of
// the box (text()).
class KRV_GUI_EXPORT ScrollingMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    ScrollingMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                        QWidget* parent = nullptr);

private:
    void fitTextToScreen();

    // Holds the text; null for a text that fits.
    QScrollArea* m_scroll = nullptr;
};
