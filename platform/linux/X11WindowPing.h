#pragma once

#include "platform/WindowPing.h"

#include <xcb/xcb.h>

class QSocketNotifier;

// _NET_WM_PING on an X connection of its own, read by the event loop. The answers go to the root
// window, so root's structure events are taken only while an ask is open.
class X11WindowPing : public WindowPing {
    Q_OBJECT
public:
    X11WindowPing();
    ~X11WindowPing() override;

    bool ping(quint64 window) override;
    void forget() override;

private:
    bool connect();
    void listen(bool on);
    void readEvents();

    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0, m_ping = 0;
    quint32 m_lastAsk = 0;
    quint32 m_pending = 0;
    xcb_window_t m_window = 0;
};
