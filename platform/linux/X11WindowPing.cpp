/*
 * Asks a window to answer a _NET_WM_PING message and reports the answer through the answered
 * signal. ping() drops the previous ask, connects on first use, checks that the window takes part
 * in the protocol, starts listening on the root window and sends the message. The socket notifier
 * then runs readEvents(), which matches what arrives against m_pending and m_window. A nonzero
 * m_pending marks an open ask, and forget() closes it and stops the listening.
 */
#include "X11WindowPing.h"

#include <QSocketNotifier>

#include <algorithm>

#include <cstdlib>
#include <memory>

namespace {
template<typename T>
std::unique_ptr<T, decltype(&free)> freed(T *r)
{
    return std::unique_ptr<T, decltype(&free)>(r, &free);
}
} // namespace

X11WindowPing::X11WindowPing() = default;

X11WindowPing::~X11WindowPing()
{
    // The notifier watches the connection's descriptor, so it goes before the disconnect closes
    // that descriptor.
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11WindowPing::connect()
{
    // A connection that failed is kept too, so later calls return false here without trying again.
    if (m_connection)
        return !xcb_connection_has_error(m_connection);
    m_connection = xcb_connect(nullptr, nullptr);
    xcb_connection_t *c = m_connection;
    if (xcb_connection_has_error(c))
        return false;
    const auto atom = [c](const char *name) {
        auto r = freed(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_NONE);
    };
    m_protocols = atom("WM_PROTOCOLS");
    m_ping = atom("_NET_WM_PING");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    m_root = screen ? screen->root : 0;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &X11WindowPing::readEvents);
    return m_root && m_protocols && m_ping;
}

// Toolkits send their answers to the root window for its structure (Qt) or substructure (GTK)
// listeners. Taken only while an ask is open: the rest of the time every window's moves would wake us.
void X11WindowPing::listen(bool on)
{
    // An X event mask belongs to one client's selection on a window, so clearing it leaves other
    // programs' listening on the root as it was.
    const uint32_t mask = on ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : 0;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

bool X11WindowPing::ping(quint64 window)
{
    forget();
    if (!window || !connect())
        return false;
    xcb_connection_t *c = m_connection;
    auto protocols = freed(xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), m_protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!protocols || protocols->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(protocols.get()));
    const int count = xcb_get_property_value_length(protocols.get()) / int(sizeof(xcb_atom_t));
    // A window that does not list the ping among its protocols would not answer, so its silence
    // would mean nothing; false tells the caller no ask was sent.
    if (std::find(atoms, atoms + count, m_ping) == atoms + count)
        return false;

    // Listening starts before the message is sent, or a quick answer could pass unseen.
    listen(true);
    // The answer echoes the ask: its time field, a number of ours, tells this ask from earlier ones.
    m_pending = ++m_lastAsk;
    m_window = xcb_window_t(window);
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = m_window;
    ask.type = m_protocols;
    ask.data.data32[0] = m_ping;
    ask.data.data32[1] = m_pending;
    ask.data.data32[2] = m_window;
    // With no event mask, the server delivers the message to the client that created the window.
    xcb_send_event(c, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ask));
    xcb_flush(c);
    return true;
}

void X11WindowPing::forget()
{
    if (!m_pending)
        return;
    m_pending = 0;
    listen(false);
}

void X11WindowPing::readEvents()
{
    while (auto event = freed(xcb_poll_for_event(m_connection))) {
        // An event sent by another client carries the top bit in its type; the mask 0x7f removes
        // it. Events that come with no ask open are still drained.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE || !m_pending)
            continue;
        const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(event.get());
        if (m->window != m_root || m->type != m_protocols || m->format != 32 || m->data.data32[0] != m_ping
            || m->data.data32[1] != m_pending || m->data.data32[2] != m_window)
            continue;
        // The ask is closed before the signal, so a slot that calls ping() again does not have its
        // new ask cancelled here.
        forget();
        Q_EMIT answered();
    }
}
