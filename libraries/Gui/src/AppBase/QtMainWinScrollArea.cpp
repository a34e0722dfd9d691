/*
 * Provides a frameless scroll area that takes its size hint from its content.
 */
#include "AppBase/QtMainWinScrollArea.h"

QtMainWinScrollArea::QtMainWinScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
}

QtMainWinScrollArea::~QtMainWinScrollArea() = default;

QSize QtMainWinScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    // Zero with the NoFrame shape set above.
    const int frame = 2 * frameWidth();
    return widget()->sizeHint() + QSize(frame, frame);
}
