/*
 * Grabs a window or the primary screen into a PNG file in the folder that the environment names.
 * Without that folder nothing is grabbed and the result is false.
 */
#include "Screenshots.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace krv::test {

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("KRV_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

namespace {

// A window id of 0 grabs the whole screen.
bool saveGrab(QScreen* screen, WId window, const QString& name)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty() || !screen)
        return false;
    const QPixmap shot = screen->grabWindow(window);
    // A null picture means that the grab failed. A file of the same name is overwritten.
    return !shot.isNull() && shot.save(QDir(folder).filePath(name), "PNG");
}

} // namespace

bool saveScreenshot(QWidget& window, const QString& name)
{
    // Calling winId() gives the widget a native window if it had none.
    return window.screen() && saveGrab(window.screen(), window.winId(), name);
}

bool saveScreenScreenshot(const QString& name)
{
    return saveGrab(QGuiApplication::primaryScreen(), 0, name);
}

} // namespace krv::test
