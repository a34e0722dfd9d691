#pragma once

#include <QString>

class QWidget;

namespace krv::test {

// Pictures for eyes, written only when KRV_SCREENSHOT_DIR names a folder
// (run under a real X server, xvfb-run, with QT_QPA_PLATFORM=xcb).

// The folder, made when missing; empty when the variable is not set.
QString screenshotFolder();
// The window as the screen shows it, saved as PNG under the file name in
// the folder; false when nothing could be grabbed or written.
bool saveScreenshot(QWidget* window, const QString& fileName);

} // namespace krv::test
