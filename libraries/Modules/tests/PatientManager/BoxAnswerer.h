#pragma once

#include "ModalDriver.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <string>

namespace krv::test {

// Answers every message box as soon as it has the keyboard, as a user who
// wants to get on does: No where it asks, else OK; and notes what each
// said. No user answers a box before the window system's focus has come to
// it; answered earlier, within milliseconds, it left the program without
// an active window under openbox (the pointer resting over the window),
// and the window's focus never came back. Once the box has closed, the window
// has the focus again: a window manager gives it back (KRV_WINDOW_MANAGER
// names the one running, as scripts/under-openbox.sh sets it); the offscreen
// platform and an X server without one give it to no window, so there the
// answerer activates the window, as a window manager would.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QWidget* window)
        : m_window(window)
    {
        m_timer.callOnTimeout([this] { answer(); });
        m_timer.start(10);
    }

    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    const QStringList& seen() const { return m_seen; }
    // The first few, for a failure's message.
    std::string told() const
    {
        const QStringList first = m_seen.mid(0, 3);
        return QString("%1 boxes: %2").arg(m_seen.size()).arg(first.join("\n---\n")).toStdString();
    }
    void clear() { m_seen.clear(); }

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible() && box->isActiveWindow()) {
            m_seen << box->text();
            ModalDriver::click(box, box->button(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok);
            return;
        }
        const bool windowManaged = QGuiApplication::platformName() != QLatin1String("offscreen")
                                   && qEnvironmentVariableIsSet("KRV_WINDOW_MANAGER");
        if (!windowManaged && !QApplication::activeModalWidget() && !QApplication::activeWindow() && m_window
            && m_window->isVisible())
            m_window->activateWindow();
    }

    QPointer<QWidget> m_window;
    QTimer m_timer;
    QStringList m_seen;
};

} // namespace krv::test
