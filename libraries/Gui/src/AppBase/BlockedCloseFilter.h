#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>

class QWidget;

// The window system's request to close a window that a modal dialog blocks
// (the close button of its title bar, the window manager's keys): Qt drops
// such a request before any widget sees it, and the user who closed the
// window would be told nothing. This filter sees the request first, on X11,
// and calls the window's slot instead (queued); elsewhere Qt's way stays.
// Installed for as long as the filter lives.
class BlockedCloseFilter : public QAbstractNativeEventFilter
{
public:
    // slot names a slot of window without arguments.
    BlockedCloseFilter(QWidget& window, const char* slot);
    ~BlockedCloseFilter() override;

    BlockedCloseFilter(const BlockedCloseFilter&) = delete;
    BlockedCloseFilter& operator=(const BlockedCloseFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    bool isBlocked() const;
    // False when the X server could not be asked.
    bool knowsCloseAtoms();

    QWidget& m_window;
    const char* m_slot;
    // The atoms of a window manager's close request, asked for once.
    bool m_atomsAsked = false;
    std::uint32_t m_protocolsAtom = 0;
    std::uint32_t m_deleteWindowAtom = 0;
};
