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

bool saveScreenshot(QWidget& window, const QString& name)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty() || !window.screen())
        return false;
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    return !shot.isNull() && shot.save(QDir(folder).filePath(name), "PNG");
}

} // namespace krv::test
