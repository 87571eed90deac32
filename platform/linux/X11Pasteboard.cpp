#include "X11Pasteboard.h"

#include "X11SelectionReader.h"
#include "platform/Log.h"

#include <QCoro/QCoroSignal>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

namespace {

// The longest we read a selection with the event loop stopped.
constexpr std::chrono::milliseconds kFetchWait{1000};

// Takes a selection through Qt (set), which takes it with the time of the last X event it saw.
// When that is older than the current owner's time (nothing reached our windows since the user
// copied), the server ignores the request and we would read the user's old copy as the selection:
// bring it up to date. Yet keep it older than the server's time: a program whose copy key comes
// in the same millisecond copies with that time, and Qt takes no notice of a new owner no newer
// than itself. Qt's time never goes back: when an event of this millisecond has moved it on
// already, the next millisecond is waited for.
template<typename Set>
void takeSelection(Set set)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    using SetAppTime = void (*)(QScreen *, quint32);
    const auto setAppTime =
        native ? reinterpret_cast<SetAppTime>(native->nativeResourceFunctionForScreen("setapptime")) : nullptr;
    if (setAppTime && screen) {
        const auto time = [&](const char *which) {
            return quint32(reinterpret_cast<quintptr>(native->nativeResourceForScreen(which, screen)));
        };
        quint32 now = time("gettimestamp");
        if (const qint32 ahead = qint32(time("apptime") - now); now && ahead >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ahead, 4) + 1));
            now = time("gettimestamp");
        }
        if (now > 1)
            setAppTime(screen, now - 1);
    }
    set();
}

template<typename T>
using XcbReply = std::unique_ptr<T, decltype(&free)>;

template<typename T>
XcbReply<T> reply(T *r)
{
    return XcbReply<T>(r, &free);
}

using Kind = X11SelectionReader::Kind;

// More formats than any program offers; the rest of a longer list is not read.
constexpr qsizetype kMaxFormatBytes = 1024 * 4;

// AbiWord hands its text over with the C string's terminator.
std::optional<QString> withoutTerminator(std::optional<QString> text)
{
    while (text && text->endsWith(QChar(0)))
        text->chop(1);
    return text;
}

// Reads another program's selection on a connection of its own while the event loop runs on.
QCoro::Task<std::shared_ptr<X11SelectionReader>> readSelection(Clock *clock, const char *selection, Kind kind,
                                                               QByteArray target, std::chrono::milliseconds wait,
                                                               qsizetype maxBytes)
{
    // Deleted later: it may be the one that resumes us, from inside its own handler.
    std::shared_ptr<X11SelectionReader> reader(new X11SelectionReader(clock, wait, maxBytes),
                                               [](X11SelectionReader *r) { r->deleteLater(); });
    reader->start(selection, kind, target);
    if (!reader->isFinished())
        co_await qCoro(reader.get(), &X11SelectionReader::finished);
    co_return reader;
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

// The server's word, not Qt's: Qt takes no notice of a new owner no newer than itself.
bool X11Pasteboard::ours() const
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return QGuiApplication::clipboard()->ownsClipboard();
    if (!m_clipboardAtom) {
        auto atom = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr));
        m_clipboardAtom = atom ? atom->atom : 0;
    }
    auto owner = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_clipboardAtom), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(c);
    return (owner->owner & ~setup->resource_id_mask) == setup->resource_id_base;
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
    // with the application's own: take the text as the user has it. Qt has no way to ask for
    // UTF8_STRING when text/plain is offered too.
    if (text.contains(QLatin1String("\r\n")) && !QGuiApplication::clipboard()->ownsClipboard()) {
        bool whole = false;
        const auto own = X11SelectionReader::readNow("CLIPBOARD", kFetchWait, selectionMaxBytes, &whole);
        if (own && whole && !own->isEmpty())
            return *own;
    }
    return text;
}

// Another program's copy is not read through Qt during an action: Qt waits with the event loop
// stopped, for each piece anew, takes pieces without end, and takes a value of any type as text.
QCoro::Task<QStringList> X11Pasteboard::readTypes(std::chrono::milliseconds wait)
{
    if (ours())
        co_return types();
    const auto reader = co_await readSelection(m_clock, "CLIPBOARD", Kind::formats, {}, wait, kMaxFormatBytes);
    // Named as Qt names them.
    QStringList out;
    for (const QString &target : reader->formats()) {
        const bool text = target == QLatin1String("UTF8_STRING") || target == QLatin1String("STRING")
                          || target == QLatin1String("TEXT") || target == QLatin1String("text/plain;charset=utf-8");
        const QString name = text ? plainType : target;
        if (name != QLatin1String("TARGETS") && !out.contains(name))
            out << name;
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> X11Pasteboard::readText(QString mimeType, std::chrono::milliseconds wait)
{
    if (ours()) {
        if (mimeType == plainType)
            co_return string();
        const std::optional<QByteArray> bytes = data(mimeType);
        co_return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
    }
    const Kind kind = mimeType == htmlType ? Kind::html : Kind::text;
    const auto reader = co_await readSelection(m_clock, "CLIPBOARD", kind, {}, wait, selectionMaxBytes);
    co_return kind == Kind::text ? withoutTerminator(reader->text()) : reader->text();
}

QCoro::Task<std::optional<QByteArray>> X11Pasteboard::readData(QString mimeType, std::chrono::milliseconds wait,
                                                               qsizetype maxBytes)
{
    if (ours())
        co_return data(mimeType);
    const Kind kind = mimeType == plainType ? Kind::text : mimeType == htmlType ? Kind::html : Kind::bytes;
    const auto reader = co_await readSelection(m_clock, "CLIPBOARD", kind, mimeType.toLatin1(), wait, maxBytes);
    if (kind == Kind::bytes)
        co_return reader->bytes();
    // Only the whole text.
    const std::optional<QString> text = kind == Kind::text ? withoutTerminator(reader->text()) : reader->text();
    if (!text || !reader->isWhole())
        co_return std::nullopt;
    co_return text->toUtf8();
}

std::optional<QString> X11Pasteboard::selectionText() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return std::nullopt;
    std::optional<QString> text;
    if (clipboard->ownsSelection()) {
        Reading r(m_reading);
        const QMimeData *md = clipboard->mimeData(QClipboard::Selection);
        if (md && md->hasText())
            text = md->text();
    } else {
        // Not Qt's read: it waits for each piece anew, and takes in pieces without end.
        text = X11SelectionReader::readNow("PRIMARY", kFetchWait, selectionMaxBytes);
    }
    // AbiWord hands its text over with the C string's terminator.
    while (text && text->endsWith(QChar(0)))
        text->chop(1);
    return text;
}

// Qt reads a selection with the event loop stopped until the owner answers: a silent owner, or a
// long text, would hold up the whole app.
QCoro::Task<std::optional<QString>> X11Pasteboard::readSelectionText(std::chrono::milliseconds wait)
{
    if (!QGuiApplication::clipboard()->supportsSelection())
        co_return std::nullopt;
    const auto reader = co_await readSelection(m_clock, "PRIMARY", Kind::text, {}, wait, selectionMaxBytes);
    co_return reader->text();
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
    takeSelection([&] { clipboard->setMimeData(md, QClipboard::Selection); });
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
    QClipboard *clipboard = QGuiApplication::clipboard();
    takeSelection([&] { clipboard->setMimeData(data, QClipboard::Clipboard); });
    m_writing = false;
    // A write that did not take is no change of ours: the count says whose contents are there.
    if (!clipboard->ownsClipboard()) {
        qCWarning(lcAccessibility, "Could not take the clipboard");
        return;
    }
    ++m_count;
    Q_EMIT changed();
}
