/*
 * Reads the texts of a QListWidget and clicks its rows through mouse events, so that tests can
 * drive a list as a user does.
 */
#include "ListRows.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QtTest/QTest>

namespace krv::oct::test {

QStringList textsOf(const QListWidget& list)
{
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts << list.item(row)->text();
    return texts;
}

int rowOf(const QListWidget& list, const QString& text)
{
    return textsOf(list).indexOf(text);
}

void clickRow(QListWidget& list, int row, bool twice)
{
    QWidget* viewport = list.viewport();
    // The rectangle is in viewport coordinates, and the viewport is the widget that receives a
    // list's mouse events.
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    if (!twice)
        return;
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &doubleClick);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace krv::oct::test
