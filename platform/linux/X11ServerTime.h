#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>

// The X server's current time, asked on an X connection of its own. Qt's own fetch (the
// "gettimestamp" native resource) takes the first notice of its property in Qt's event queue, and
// the notice of the previous fetch's clean-up stays there until the event loop runs: a second
// fetch before that answers with the first one's time. A selection taken back with that time from
// a program that gave it up in between is refused.
class X11ServerTime {
public:
    X11ServerTime() = default;
    X11ServerTime(const X11ServerTime &) = delete;
    X11ServerTime &operator=(const X11ServerTime &) = delete;
    ~X11ServerTime();

    // None when the server cannot be asked, or does not answer within a second.
    std::optional<quint32> now();

private:
    bool connect();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_atom = 0;
};
