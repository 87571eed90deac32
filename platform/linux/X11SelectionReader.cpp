#include "X11SelectionReader.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/TextCount.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSocketNotifier>
#include <QStringDecoder>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace {
template<typename T>
std::unique_ptr<T, decltype(&free)> owned(T *r)
{
    return std::unique_ptr<T, decltype(&free)>(r, &free);
}
} // namespace

X11SelectionReader::X11SelectionReader(Clock *clock, std::chrono::milliseconds wait, qsizetype maxBytes,
                                       QObject *parent)
    : QObject(parent), m_clock(clock), m_wait(wait), m_maxBytes(maxBytes)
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

void X11SelectionReader::start(const char *selection, Kind kind, const QByteArray &target)
{
    m_kind = kind;
    if (!open(selection, target))
        return;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11SelectionReader::readEvents);
    // For the whole text: an owner that keeps sending small pieces must not keep us forever.
    m_bound = m_clock->schedule(m_wait, this, [this] {
        m_bound = 0;
        qCWarning(lcAccessibility, "The selection did not come within %ld ms", long(m_wait.count()));
        finish(std::nullopt);
    });
    requestNext();
}

std::optional<QString> X11SelectionReader::readNow(const char *selection, std::chrono::milliseconds wait,
                                                   qsizetype maxBytes, bool *whole)
{
    X11SelectionReader reader(nullptr, wait, maxBytes);
    if (reader.open(selection, {})) {
        reader.requestNext();
        QElapsedTimer elapsed;
        elapsed.start();
        while (true) {
            reader.readEvents();
            const qint64 left = wait.count() - elapsed.elapsed();
            if (reader.m_finished)
                break;
            if (left <= 0) {
                qCWarning(lcAccessibility, "The selection did not come within %ld ms", long(wait.count()));
                reader.finish(std::nullopt);
                break;
            }
            pollfd fd{xcb_get_file_descriptor(reader.m_connection), POLLIN, 0};
            ::poll(&fd, 1, int(left));
        }
    }
    if (whole)
        *whole = reader.m_whole;
    return reader.m_text;
}

// Connects and creates the window the owner answers to; false (and finished) when there is no
// display or no owner.
bool X11SelectionReader::open(const char *selection, const QByteArray &target)
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        finish(std::nullopt);
        return false;
    }
    xcb_connection_t *c = m_connection;
    // The server answers these at once; only the owner may keep us waiting.
    const auto atom = [c](const char *name) {
        auto r = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_NONE);
    };
    m_selection = atom(selection);
    m_utf8 = atom("UTF8_STRING");
    m_plainUtf8 = atom("text/plain;charset=utf-8");
    m_string = XCB_ATOM_STRING;
    m_property = atom("QUORVANE_SELECTION");
    m_incrType = atom("INCR");
    m_targets = atom("TARGETS");
    m_html = atom("text/html");
    if (m_kind == Kind::bytes)
        m_format = target.isEmpty() ? xcb_atom_t(XCB_NONE) : atom(target.constData());
    switch (m_kind) {
    case Kind::text:
        // The order of old age: an older owner may still offer Latin-1 text alone.
        m_next = {m_utf8, m_plainUtf8, m_string};
        break;
    case Kind::html:
        m_next = {m_html};
        break;
    case Kind::formats:
        m_next = {m_targets};
        break;
    case Kind::bytes:
        m_next = {m_format};
        break;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen || !m_selection || !m_utf8 || !m_property || !m_incrType || m_next.contains(quint32(XCB_NONE))) {
        finish(std::nullopt);
        return false;
    }
    auto owner = owned(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) {
        finish(std::nullopt);
        return false;
    }
    m_window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return true;
}

QByteArray X11SelectionReader::atomName(quint32 atom) const
{
    auto r = owned(xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr));
    return r ? QByteArray(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get())) : QByteArray::number(atom);
}

void X11SelectionReader::request(quint32 target)
{
    m_target = target;
    xcb_convert_selection(m_connection, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
}

// Asks for the next format that may hold what is read; false when none is left.
bool X11SelectionReader::requestNext()
{
    if (m_next.isEmpty())
        return false;
    request(m_next.takeFirst());
    return true;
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

// Text is what says it is text, in the one encoding it names: a number or an image is no text,
// whatever its bytes happen to spell.
X11SelectionReader::Encoding X11SelectionReader::encodingOf(quint32 type, quint8 format) const
{
    if (m_kind == Kind::formats)
        return format == 32 && (type == XCB_ATOM_ATOM || type == m_targets) ? Encoding::atoms : Encoding::none;
    if (format != 8)
        return Encoding::none;
    if (m_kind == Kind::bytes)
        return type != m_incrType ? Encoding::raw : Encoding::none;
    if (m_kind == Kind::html)
        return type == m_html || type == m_utf8 ? Encoding::html : Encoding::none;
    if (type == m_utf8 || type == m_plainUtf8)
        return Encoding::utf8;
    if (type == m_string)
        return Encoding::latin1;
    return Encoding::none;
}

std::optional<X11SelectionReader::Value> X11SelectionReader::takeProperty()
{
    const qsizetype allowed = qMax<qsizetype>(0, m_maxBytes - m_pieces.size());
    auto r = owned(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                       quint32(allowed / 4 + 1)),
        nullptr));
    if (!r)
        return std::nullopt;
    Value v;
    v.type = r->type;
    v.format = r->format;
    v.bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())),
                         xcb_get_property_value_length(r.get()));
    v.whole = r->bytes_after == 0;
    return v;
}

void X11SelectionReader::handle(const xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        if (m_incr || notify->requestor != m_window)
            return;
        if (notify->property == XCB_NONE) {
            // Refused: it may be offered in another format.
            qCDebug(lcAccessibility, "The selection's owner refused the format %s", atomName(m_target).constData());
            if (!requestNext()) {
                m_refused = true;
                finish(std::nullopt);
            }
            return;
        }
        const std::optional<Value> value = takeProperty();
        if (!value) {
            finish(std::nullopt);
        } else if (value->type == m_incrType) {
            // A long text comes in pieces, each one a new value of the property; deleting the
            // INCR marker (just done) asks for the first.
            m_incr = true;
        } else {
            take(*value);
            if (!m_finished)
                finishWithPieces(true);
        }
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (!m_incr || change->window != m_window || change->atom != m_property
            || change->state != XCB_PROPERTY_NEW_VALUE)
            return;
        const std::optional<Value> piece = takeProperty();
        if (!piece)
            finish(std::nullopt);
        else if (piece->bytes.isEmpty()) // the last one
            finishWithPieces(true);
        else
            take(*piece);
        return;
    }
    default:
        return;
    }
}

// Adds a value (the whole text, or one piece of it) to what was read; ends the read when it is not
// text, or when there is more than may be read.
void X11SelectionReader::take(const Value &value)
{
    const Encoding encoding = encodingOf(value.type, value.format);
    if (encoding == Encoding::none || (m_type && value.type != m_type)) {
        qCWarning(lcAccessibility, "The selection is not what was asked for (type %u, format %u)",
                  unsigned(value.type), unsigned(value.format));
        finish(std::nullopt);
        return;
    }
    m_encoding = encoding;
    m_type = value.type;
    m_pieces.append(value.bytes);
    if (!value.whole || m_pieces.size() > m_maxBytes)
        finishWithPieces(false);
}

void X11SelectionReader::finishWithPieces(bool whole)
{
    if (!whole) {
        qCWarning(lcAccessibility, "The selection is longer than %ld bytes: reading no further", long(m_maxBytes));
        m_pieces.truncate(m_maxBytes);
        m_whole = false;
    }
    if (m_kind == Kind::formats) {
        finishFormats();
        return;
    }
    if (m_kind == Kind::bytes) {
        // Only the whole value is worth keeping.
        if (whole)
            m_bytes = m_pieces;
        finish(std::nullopt);
        return;
    }
    QString text;
    if (m_encoding == Encoding::latin1) {
        text = QString::fromLatin1(m_pieces);
    } else {
        // HTML may come as UTF-16 (older browsers): with a byte order mark, or a zero byte in its
        // first character.
        QStringConverter::Encoding encoding = QStringConverter::Utf8;
        if (m_encoding == Encoding::html && m_pieces.size() > 1) {
            const quint8 b0 = quint8(m_pieces[0]), b1 = quint8(m_pieces[1]);
            if ((b0 == 0xff && b1 == 0xfe) || (b0 != 0 && b1 == 0))
                encoding = QStringConverter::Utf16LE;
            else if ((b0 == 0xfe && b1 == 0xff) || (b0 == 0 && b1 != 0))
                encoding = QStringConverter::Utf16BE;
        }
        // Cut short, the last character may be cut in two: it is left out.
        QStringDecoder decoder(encoding, whole ? QStringDecoder::Flag::Stateless : QStringDecoder::Flag::Default);
        text = decoder.decode(m_pieces);
        if (decoder.hasError()) {
            qCWarning(lcAccessibility, "The selection is not valid UTF-8 or UTF-16");
            finish(std::nullopt);
            return;
        }
    }
    // The beginning of a longer text stands for it only when it plainly holds more characters than
    // any action takes (which then refuses it as too long): a part must never pass for the whole.
    if (!whole && countCharacters(text) <= m_maxBytes / 64) {
        finish(std::nullopt);
        return;
    }
    finish(std::move(text));
}

// The formats' names, each once; a list cut short is read as far as it goes.
void X11SelectionReader::finishFormats()
{
    QList<xcb_get_atom_name_cookie_t> cookies;
    QSet<quint32> seen;
    for (qsizetype i = 0; i + 4 <= m_pieces.size(); i += 4) {
        quint32 a;
        std::memcpy(&a, m_pieces.constData() + i, 4);
        if (a != XCB_NONE && !seen.contains(a)) {
            seen.insert(a);
            cookies << xcb_get_atom_name(m_connection, a);
        }
    }
    // The server answers these at once.
    for (const xcb_get_atom_name_cookie_t &cookie : std::as_const(cookies)) {
        if (auto r = owned(xcb_get_atom_name_reply(m_connection, cookie, nullptr)))
            m_formats << QString::fromLatin1(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
    }
    finish(std::nullopt);
}

void X11SelectionReader::finish(std::optional<QString> text)
{
    if (m_finished)
        return;
    m_finished = true;
    m_text = std::move(text);
    m_pieces = QByteArray();
    if (m_bound) {
        m_clock->cancel(m_bound);
        m_bound = 0;
    }
    if (m_notifier)
        m_notifier->setEnabled(false);
    Q_EMIT finished();
}
