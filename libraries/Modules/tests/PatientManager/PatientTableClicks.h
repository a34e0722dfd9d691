#pragma once

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krv::test {

// The user's click on a row of the patient table: a press and a release of
// the left button on its first cell, with the keys held.
inline void clickRow(QAbstractItemView* table, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(row >= 0 && row < table->model()->rowCount()) << "no row " << row;
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
}

// The row chosen by a click, and what the patient manager does about it
// once the click is over.
inline void chooseRow(QAbstractItemView* table, int row)
{
    clickRow(table, row);
    QCoreApplication::processEvents();
}

// Clicks with the left button at the points of the window (in its own
// coordinates), one after the other, in one turn of the event loop, as the
// user's clicks come after the window was busy: each press and release goes
// straight to the window, as the window system hands its events on, and
// nothing queued runs in between (QTest's clicks let the event loop turn
// after each).
inline void clickInOneTurn(QWindow* window, const std::vector<QPoint>& points)
{
    // Far apart in time, so that no two make a double click.
    static int timestamp = 1000000;
    for (const QPoint& point : points) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            timestamp += 10000;
            qt_handleMouseEvent(window, point, window->mapToGlobal(point), held, Qt::LeftButton, type,
                                Qt::NoModifier, timestamp);
        }
    }
}

// Why an instance of a test for the platform named does not run on this
// one; empty where it does.
inline std::string otherPlatformThan(const char* platform)
{
    const QString running = QGuiApplication::platformName();
    if (running == platform)
        return {};
    std::string why = "the instance for the platform " + std::string(platform) + "; this run is on "
        + running.toStdString();
    if (QString(platform) == "xcb")
        why += " (the CTest entry krvModulesTests.InARealWindow runs it under xvfb-run)";
    return why;
}

} // namespace krv::test
