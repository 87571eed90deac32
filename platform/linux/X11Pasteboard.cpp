#include "X11Pasteboard.h"

#include "X11SelectionReader.h"
#include "platform/Log.h"

#include <QCoro/QCoroSignal>

#include <QClipboard>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringDecoder>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace {

constexpr int kFetchTimeoutMs = 1000;

// Qt takes the selection with the time of the last X event it saw. When that is older than the
// current owner's time (nothing reached our windows since the user copied), the server ignores
// the request and we would read the user's old copy as the selection. Bring it up to date.
void refreshServerTime()
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!native || !screen)
        return;
    using SetAppTime = void (*)(QScreen *, quint32);
    const auto setAppTime = reinterpret_cast<SetAppTime>(native->nativeResourceFunctionForScreen("setapptime"));
    const auto now = quint32(reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen)));
    if (setAppTime && now)
        setAppTime(screen, now);
}

template<typename T>
using XcbReply = std::unique_ptr<T, decltype(&free)>;

template<typename T>
XcbReply<T> reply(T *r)
{
    return XcbReply<T>(r, &free);
}

// One target of a selection, fetched on a connection of our own: Qt has no way to ask for
// UTF8_STRING when text/plain is offered too. Handles INCR transfers; gives up after timeoutMs.
std::optional<QByteArray> fetchTarget(const char *selection, const char *target, int timeoutMs)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const auto done = qScopeGuard([c] { xcb_disconnect(c); });
    if (xcb_connection_has_error(c))
        return std::nullopt;
    const auto atom = [c](const char *name) {
        auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_NONE);
    };
    const xcb_atom_t sel = atom(selection), tgt = atom(target), prop = atom("QUORVANE_FETCH"), incr = atom("INCR");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen || !sel || !tgt || !prop)
        return std::nullopt;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_convert_selection(c, window, sel, tgt, prop, XCB_CURRENT_TIME);
    xcb_flush(c);

    QElapsedTimer elapsed;
    elapsed.start();
    const auto nextEvent = [&]() -> XcbReply<xcb_generic_event_t> {
        while (true) {
            if (auto *e = xcb_poll_for_event(c))
                return reply(e);
            const qint64 left = timeoutMs - elapsed.elapsed();
            if (left <= 0 || xcb_connection_has_error(c))
                return reply<xcb_generic_event_t>(nullptr);
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, int(left));
        }
    };
    const auto takeProperty = [&] {
        return reply(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr));
    };

    while (auto e = nextEvent()) {
        if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        if (reinterpret_cast<xcb_selection_notify_event_t *>(e.get())->property == XCB_NONE)
            return std::nullopt; // refused
        auto first = takeProperty();
        if (!first)
            return std::nullopt;
        if (first->type != incr)
            return QByteArray(static_cast<const char *>(xcb_get_property_value(first.get())),
                              xcb_get_property_value_length(first.get()));
        // Sent in pieces: each new value of the property is the next one, an empty one ends it.
        QByteArray data;
        while (auto n = nextEvent()) {
            if ((n->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto *pn = reinterpret_cast<xcb_property_notify_event_t *>(n.get());
            if (pn->atom != prop || pn->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            auto piece = takeProperty();
            if (!piece)
                return std::nullopt;
            const int len = xcb_get_property_value_length(piece.get());
            if (len == 0)
                return data;
            data.append(static_cast<const char *>(xcb_get_property_value(piece.get())), len);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// While we look at the clipboard ourselves, requests are ours, not another client's.
struct Reading {
    int &depth;
    explicit Reading(int &d) : depth(d) { ++depth; }
    ~Reading() { --depth; }
};

} // namespace

// What we offer: Qt serves other clients' requests from it, which tells us when the focused
// application looked at our formats and when it fetched one.
class X11Pasteboard::Offered : public QMimeData {
public:
    explicit Offered(X11Pasteboard *owner) : m_owner(owner) {}
    QStringList formats() const override
    {
        if (m_owner && !m_owner->m_reading && !m_owner->m_writing)
            ++m_owner->m_queries;
        return QMimeData::formats();
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (m_owner && !m_owner->m_reading && !m_owner->m_writing)
            ++m_owner->m_fetches;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    QPointer<X11Pasteboard> m_owner;
};

X11Pasteboard::X11Pasteboard(Clock *clock) : m_clock(clock)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard || m_writing)
            return;
        ++m_count;
        Q_EMIT changed();
    });
}

const QMimeData *X11Pasteboard::contents() const
{
    Reading r(m_reading);
    const QMimeData *md = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!md || md->hasFormat(clearedMarker))
        return nullptr;
    return md;
}

QStringList X11Pasteboard::types() const
{
    Reading r(m_reading);
    const QMimeData *md = contents();
    return md ? md->formats() : QStringList();
}

std::optional<QByteArray> X11Pasteboard::data(const QString &mimeType) const
{
    Reading r(m_reading);
    const QMimeData *md = contents();
    if (!md || !md->hasFormat(mimeType))
        return std::nullopt;
    if (mimeType == plainType)
        return md->text().toUtf8();
    return md->data(mimeType);
}

std::optional<QString> X11Pasteboard::string() const
{
    Reading r(m_reading);
    const QMimeData *md = contents();
    if (!md || !md->hasText())
        return std::nullopt;
    QString text = md->text();
    // AbiWord hands its text over with the C string's terminator.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    // GTK and VTE offer text/plain (which Qt asks for first) with CRLF line ends, and UTF8_STRING
    // with the application's own: take the text as the user has it.
    if (text.contains(QLatin1String("\r\n")) && !QGuiApplication::clipboard()->ownsClipboard()) {
        if (const auto utf8 = fetchTarget("CLIPBOARD", "UTF8_STRING", kFetchTimeoutMs); utf8 && !utf8->isEmpty()) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString own = decoder.decode(*utf8);
            if (!decoder.hasError())
                return own;
        }
    }
    return text;
}

std::optional<QString> X11Pasteboard::selectionText() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return std::nullopt;
    Reading r(m_reading);
    const QMimeData *md = clipboard->mimeData(QClipboard::Selection);
    if (!md || !md->hasText())
        return std::nullopt;
    return md->text();
}

// Qt reads a selection with the event loop stopped until the owner answers: a silent owner, or a
// long text, would hold up the whole app.
QCoro::Task<std::optional<QString>> X11Pasteboard::readSelectionText()
{
    if (!QGuiApplication::clipboard()->supportsSelection())
        co_return std::nullopt;
    auto *reader = new X11SelectionReader(m_clock, selectionWait, this);
    reader->start("PRIMARY");
    if (!reader->isFinished())
        co_await qCoro(reader, &X11SelectionReader::finished);
    const std::optional<QString> text = reader->text();
    // It may be the one that resumed us, from inside its own handler.
    reader->deleteLater();
    co_return text;
}

// X resource ids carry their client in the bits outside the server's id mask.
bool X11Pasteboard::selectionOwnedByClientOf(quint64 window) const
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || !window)
        return false;
    auto owner = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return false;
    const quint32 clientBits = ~xcb_get_setup(c)->resource_id_mask;
    return (owner->owner & clientBits) == (quint32(window) & clientBits);
}

bool X11Pasteboard::setSelectionText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return false;
    auto *md = new Offered(this);
    md->setText(text);
    m_writing = true;
    refreshServerTime();
    clipboard->setMimeData(md, QClipboard::Selection);
    m_writing = false;
    return clipboard->ownsSelection();
}

void X11Pasteboard::clearContents()
{
    auto *md = new Offered(this);
    md->setData(clearedMarker, QByteArrayLiteral("1"));
    write(md);
}

void X11Pasteboard::setItems(const Items &items)
{
    auto *md = new Offered(this);
    for (const Item &item : items) {
        if (item.mimeType == plainType)
            md->setText(QString::fromUtf8(item.data));
        else if (item.mimeType == htmlType)
            md->setHtml(QString::fromUtf8(item.data));
        else
            md->setData(item.mimeType, item.data);
    }
    write(md);
}

void X11Pasteboard::write(QMimeData *data)
{
    m_writing = true;
    refreshServerTime();
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    m_writing = false;
    // A write that did not take is no change of ours: the count says whose contents are there.
    if (!clipboard->ownsClipboard()) {
        qCWarning(lcAccessibility, "Could not take the clipboard");
        return;
    }
    ++m_count;
    Q_EMIT changed();
}
