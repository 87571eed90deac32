#include "X11SelectionReader.h"

#include "platform/Clock.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {
template<typename T>
std::unique_ptr<T, decltype(&free)> owned(T *r)
{
    return std::unique_ptr<T, decltype(&free)>(r, &free);
}
} // namespace

X11SelectionReader::X11SelectionReader(Clock *clock, std::chrono::milliseconds wait, QObject *parent)
    : QObject(parent), m_clock(clock), m_wait(wait)
{
}

X11SelectionReader::~X11SelectionReader()
{
    if (m_bound)
        m_clock->cancel(m_bound);
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11SelectionReader::start(const char *selection)
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        finish(std::nullopt);
        return;
    }
    xcb_connection_t *c = m_connection;
    // The server answers these at once; only the owner may keep us waiting.
    const auto atom = [c](const char *name) {
        auto r = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_NONE);
    };
    m_selection = atom(selection);
    m_utf8 = atom("UTF8_STRING");
    m_string = XCB_ATOM_STRING;
    m_property = atom("QUORVANE_SELECTION");
    m_incrType = atom("INCR");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen || !m_selection || !m_utf8 || !m_property || !m_incrType) {
        finish(std::nullopt);
        return;
    }
    auto owner = owned(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) {
        finish(std::nullopt);
        return;
    }
    m_window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11SelectionReader::readEvents);
    request(m_utf8);
}

void X11SelectionReader::request(quint32 target)
{
    m_target = target;
    xcb_convert_selection(m_connection, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    armBound();
}

void X11SelectionReader::armBound()
{
    if (m_bound)
        m_clock->cancel(m_bound);
    m_bound = m_clock->schedule(m_wait, this, [this] {
        m_bound = 0;
        finish(std::nullopt);
    });
}

void X11SelectionReader::readEvents()
{
    // Events may also have been queued while a reply was read: take every one there is.
    while (!m_finished) {
        auto event = owned(xcb_poll_for_event(m_connection));
        if (!event)
            break;
        handle(event.get());
    }
    if (!m_finished && xcb_connection_has_error(m_connection))
        finish(std::nullopt);
}

std::optional<QByteArray> X11SelectionReader::takeProperty(quint32 *type)
{
    auto r = owned(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr));
    if (!r)
        return std::nullopt;
    *type = r->type;
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
}

void X11SelectionReader::handle(const xcb_generic_event_t *event)
{
    const auto decoded = [this](const QByteArray &bytes) {
        return m_target == m_utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    };
    quint32 type = 0;
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        if (m_incr || notify->requestor != m_window)
            return;
        if (notify->property == XCB_NONE) {
            // Refused: an older owner may still offer Latin-1 text.
            if (m_target == m_utf8)
                request(m_string);
            else
                finish(std::nullopt);
            return;
        }
        const std::optional<QByteArray> value = takeProperty(&type);
        if (!value) {
            finish(std::nullopt);
        } else if (type == m_incrType) {
            // A long text comes in pieces, each one a new value of the property; deleting the
            // INCR marker (just done) asks for the first.
            m_incr = true;
            armBound();
        } else {
            finish(decoded(*value));
        }
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (!m_incr || change->window != m_window || change->atom != m_property
            || change->state != XCB_PROPERTY_NEW_VALUE)
            return;
        const std::optional<QByteArray> piece = takeProperty(&type);
        if (!piece)
            finish(std::nullopt);
        else if (piece->isEmpty()) // the last one
            finish(decoded(m_pieces));
        else {
            m_pieces.append(*piece);
            armBound();
        }
        return;
    }
    default:
        return;
    }
}

void X11SelectionReader::finish(std::optional<QString> text)
{
    if (m_finished)
        return;
    m_finished = true;
    m_text = std::move(text);
    m_pieces.clear();
    if (m_bound) {
        m_clock->cancel(m_bound);
        m_bound = 0;
    }
    if (m_notifier)
        m_notifier->setEnabled(false);
    Q_EMIT finished();
}
