#pragma once

#include <QString>

class QWidget;

namespace krv::test {

// The folder that KRV_SCREENSHOT_DIR names, made when missing; empty when
// the variable is not set, and the picture tests then skip. Pictures are
// taken under a real X server (xvfb-run) with QT_QPA_PLATFORM=xcb.
QString screenshotFolder();

// The window as the screen shows it, saved as the PNG file name in the
// screenshot folder; false when nothing could be grabbed or written.
bool saveScreenshot(QWidget& window, const QString& name);
// The whole primary screen, with every window on it (a dialog over the
// window it belongs to), saved in the same way.
bool saveScreenScreenshot(const QString& name);

} // namespace krv::test
