#include "X11ServerTime.h"

#include <QDeadlineTimer>
#include <QtGlobal>

#include <cstdlib>
#include <memory>
#include <poll.h>

namespace {
template<typename T>
std::unique_ptr<T, decltype(&free)> freed(T *r)
{
    return std::unique_ptr<T, decltype(&free)>(r, &free);
}

constexpr int kAnswerWaitMs = 1000;
} // namespace

X11ServerTime::~X11ServerTime()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11ServerTime::connect()
{
    if (m_connection)
        return m_window && !xcb_connection_has_error(m_connection);
    m_connection = xcb_connect(nullptr, nullptr);
    xcb_connection_t *c = m_connection;
    if (xcb_connection_has_error(c))
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    static const char name[] = "_QUORVANE_SERVER_TIME";
    auto atom = freed(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr));
    if (!screen || !atom)
        return false;
    m_atom = atom->atom;
    // A window no one else listens to: its property notices come to this connection alone.
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    m_window = window;
    return !xcb_connection_has_error(c);
}

// The time of a property change on our window: the server stamps it with its time as it makes it,
// after every request it has handled before (a selection given up included).
std::optional<quint32> X11ServerTime::now()
{
    if (!connect())
        return std::nullopt;
    xcb_connection_t *c = m_connection;
    const xcb_void_cookie_t change =
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, m_atom, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(c);
    const QDeadlineTimer deadline(kAnswerWaitMs);
    for (;;) {
        while (auto event = freed(xcb_poll_for_event(c))) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
            // Made by this change, not one an earlier ask gave up waiting for.
            if (notify->window == m_window && notify->atom == m_atom && notify->sequence == uint16_t(change.sequence))
                return notify->time;
        }
        if (xcb_connection_has_error(c) || deadline.hasExpired())
            return std::nullopt;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime())));
    }
}
