#pragma once

#include "platform/ActiveWindow.h"

#include <cstdint>

struct xcb_connection_t;

// The active window from the X server: _NET_ACTIVE_WINDOW as kept by an EWMH window manager, else
// the top-level window holding the input focus. Reads on the GUI thread; with no X11 connection
// (another platform plugin) there is no active window.
class X11ActiveWindow final : public ActiveWindow {
public:
    X11ActiveWindow();
    std::optional<Info> current() const override;

    // The X window current() describes, 0 when none.
    uint32_t currentWindow() const;

private:
    QByteArray property(uint32_t window, uint32_t atom, uint32_t type, uint32_t maxBytes = 4096) const;
    uint32_t topLevelOf(uint32_t window) const;
    uint32_t clientBelow(uint32_t frame, int depth) const;
    QRect logicalGeometry(const QRect &native) const;
    bool isTkWindow(uint32_t window) const;
    qint64 localProcessOf(uint32_t window, qint64 claimedPid) const;

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_netActiveWindow = 0;
    uint32_t m_netWmPid = 0;
    uint32_t m_gtkApplicationId = 0;
    uint32_t m_utf8String = 0;
    uint32_t m_wmState = 0;
    uint32_t m_interpRegistry = 0;
    uint32_t m_tkApplication = 0;
    // The server names the processes of its local clients in our own process namespace.
    bool m_serverKnowsOurPids = false;
};
