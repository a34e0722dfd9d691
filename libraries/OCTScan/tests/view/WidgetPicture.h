#pragma once

class QApplication;
class QString;
class QWidget;

namespace krv::oct::test {

// Runs the event loop until the shown widget has been laid out and drawn,
// saves its picture to path and ends the loop: 0 when the picture was
// written, 1 (said on standard error) when not.
int pictureOfShownWidget(QApplication& app, QWidget& widget, const QString& path);

} // namespace krv::oct::test
