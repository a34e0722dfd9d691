/*
 * Takes the picture from a timer 300 ms into the event loop, so that pending layout and paint
 * events come first; the loop's exit code carries the result.
 */
#include "WidgetPicture.h"

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <iostream>

namespace krv::oct::test {

int pictureOfShownWidget(QApplication& app, QWidget& widget, const QString& path)
{
    QTimer::singleShot(300, &app, [&app, &widget, path] {
        if (!widget.grab().save(path)) {
            std::cerr << "could not write " << path.toStdString() << std::endl;
            app.exit(1);
            return;
        }
        app.exit(0);
    });
    return app.exec();
}

} // namespace krv::oct::test
