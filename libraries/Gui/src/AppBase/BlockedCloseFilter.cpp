/*
 * Watches the application's native events for the X11 message that asks the window to close, and
 * acts on it only while a modal dialog blocks that window. A hit is swallowed and becomes a queued
 * slot call; other events go on to Qt. The application object must exist before the filter, and
 * the window must outlive it.
 */
#include "AppBase/BlockedCloseFilter.h"

#include <QApplication>
#include <QByteArray>
#include <QMetaObject>
#include <QWidget>

#ifdef KRV_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace {

#ifdef KRV_HAVE_XCB
// Atoms belong to the X server, so a connection of this filter's own gets
// the values that Qt's connection uses.
std::uint32_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : 0;
}
#endif

} // namespace

BlockedCloseFilter::BlockedCloseFilter(QWidget& window, const char* slot) : m_window(window), m_slot(slot)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

BlockedCloseFilter::~BlockedCloseFilter()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool BlockedCloseFilter::isBlocked() const
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->window() == m_window.window())
        return false;
    if (modal->windowModality() == Qt::ApplicationModal)
        return true;
    // A window-modal dialog counts only when its direct parent lies in this window.
    return modal->parentWidget() && modal->parentWidget()->window() == m_window.window();
}

bool BlockedCloseFilter::knowsCloseAtoms()
{
#ifdef KRV_HAVE_XCB
    if (!m_atomsAsked) {
        // Set before the attempt, so a failed connection is not tried again: the atoms stay 0 and
        // Qt's way stays.
        m_atomsAsked = true;
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(connection)) {
            m_protocolsAtom = atomNamed(connection, "WM_PROTOCOLS");
            m_deleteWindowAtom = atomNamed(connection, "WM_DELETE_WINDOW");
        }
        xcb_disconnect(connection);
    }
#endif
    return m_protocolsAtom != 0 && m_deleteWindowAtom != 0;
}

bool BlockedCloseFilter::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
#ifdef KRV_HAVE_XCB
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as a window manager's request is: 161 &
    // 0x7f gives 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    const WId window = m_window.internalWinId();
    // The atoms come last, because asking for them opens a connection to the server.
    if (request->format != 32 || window == 0 || request->window != window || !isBlocked() || !knowsCloseAtoms())
        return false;
    if (request->type != m_protocolsAtom || request->data.data32[0] != m_deleteWindowAtom)
        return false;
    // Queued, so the slot, which may open a dialog, runs after this filter has returned.
    QMetaObject::invokeMethod(&m_window, m_slot, Qt::QueuedConnection);
    return true;
#else
    Q_UNUSED(eventType)
    Q_UNUSED(message)
    return false;
#endif
}
