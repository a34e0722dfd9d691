#include "Screenshots.h"

#include <QDir>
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

bool saveScreenshot(QWidget* window, const QString& fileName)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty() || !window || !window->screen())
        return false;
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    return !shot.isNull() && shot.save(QDir(folder).filePath(fileName), "PNG");
}

} // namespace krv::test
