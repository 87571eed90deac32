#include "X11Pasteboard.h"

#include "X11SelectionReader.h"
#include "X11ServerTime.h"
#include "platform/Clock.h"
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

// A program gives up a selection it lost as it handles the loss, at once even when busy.
constexpr qint64 kGiveUpWindowMs = 1000;

// Takes a selection through Qt (set), which takes it with the time of the last X event it saw.
// When that is older than the current owner's time (nothing reached our windows since the user
// copied), the server ignores the request and we would read the user's old copy as the selection:
// bring it up to date. Yet keep it older than the server's time: a program whose copy key comes
// in the same millisecond copies with that time, and Qt takes no notice of a new owner no newer
// than itself. Qt's time never goes back: when an event of this millisecond has moved it on
// already, the next millisecond is waited for. Taking it back from nobody (Stamp::serverTime),
// there is no such copy to let through, and the time of the give-up may be the server's own.
enum class Stamp { beforeServerTime, serverTime };

template<typename Set>
void takeSelection(X11ServerTime &serverTime, Set set, Stamp stamp = Stamp::beforeServerTime)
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
        const auto serverNow = [&] { return serverTime.now().value_or(time("gettimestamp")); };
        quint32 now = serverNow();
        if (const qint32 ahead = qint32(time("apptime") - now);
            stamp == Stamp::beforeServerTime && now && ahead >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ahead, 4) + 1));
            now = serverNow();
        }
        if (now > 1)
            setAppTime(screen, stamp == Stamp::serverTime ? now : now - 1);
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

// Far more formats than any program offers (the formats we keep may come last): 65,536 of them.
// The rest of a longer list is not read.
constexpr qsizetype kMaxFormatBytes = 4 * 64 * 1024;
// Between asks for a text its owner refused but lists: the first pause, doubled up to the longest.
constexpr std::chrono::milliseconds kRefusedRetry{50};
constexpr std::chrono::milliseconds kRefusedRetryMax{400};

bool isTextTarget(const QString &target)
{
    return target == QLatin1String("UTF8_STRING") || target == QLatin1String("STRING") || target == QLatin1String("TEXT")
        || target == QLatin1String("text/plain;charset=utf-8");
}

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
        if (m_writing || mode > QClipboard::Selection)
            return;
        // Nothing changed for anyone: what we offer is back.
        if (takeBackGivenUp(mode))
            return;
        if (mode != QClipboard::Clipboard)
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

// The server's word, not Qt's: Qt takes no notice of a new owner no newer than itself, and keeps
// believing it holds a selection that was refused it or given to nobody.
X11Pasteboard::Holder X11Pasteboard::holder(QClipboard::Mode mode) const
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c) {
        const bool owns = mode == QClipboard::Clipboard ? QGuiApplication::clipboard()->ownsClipboard()
                                                        : QGuiApplication::clipboard()->ownsSelection();
        return owns ? Holder::us : Holder::other;
    }
    if (!m_clipboardAtom) {
        auto atom = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr));
        m_clipboardAtom = atom ? atom->atom : 0;
    }
    const xcb_atom_t selection = mode == QClipboard::Clipboard ? m_clipboardAtom : xcb_atom_t(XCB_ATOM_PRIMARY);
    auto owner = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return Holder::nobody;
    const xcb_setup_t *setup = xcb_get_setup(c);
    return (owner->owner & ~setup->resource_id_mask) == setup->resource_id_base ? Holder::us : Holder::other;
}

bool X11Pasteboard::ours() const
{
    return holder(QClipboard::Clipboard) == Holder::us;
}

QMimeData *X11Pasteboard::copyOf(const QMimeData &data) const
{
    Reading r(m_reading);
    auto *md = new Offered(const_cast<X11Pasteboard *>(this));
    for (const QString &format : data.formats())
        md->setData(format, data.data(format));
    return md;
}

// Offers data as the selection (Qt holds it from then on); true when that took effect. A program
// that lost the selection to an earlier take of ours may give it up, to nobody, with a time later
// than this take's, before this take reaches the server, which then refuses it: taken again, with
// a later time. Another owner named already may have taken it from us at once (a copy in the same
// millisecond: a change after ours), so Qt's word decides then, as it has seen no such loss yet.
bool X11Pasteboard::take(QClipboard::Mode mode, QMimeData *data)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    m_writing = true;
    takeSelection(m_serverTime, [&] { clipboard->setMimeData(data, mode); });
    Holder now = holder(mode);
    if (now == Holder::nobody) {
        QMimeData *again = copyOf(*data); // Qt frees data when it takes again
        data = again;
        takeSelection(m_serverTime, [&] { clipboard->setMimeData(again, mode); }, Stamp::serverTime);
        now = holder(mode);
    }
    m_writing = false;
    const bool qtHolds = mode == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection();
    if (now == Holder::nobody || !qtHolds)
        return false;
    m_taken[mode] = {m_clock->monotonicMs(), data, false};
    return true;
}

// A program that lost the selection to us may give it up as it handles the loss, stamped later
// than our take (EFL programs do), which leaves nobody holding it and our offer gone: take it back
// once. Not a clear of ours, though: a copy key follows those, and its copy must not be refused.
bool X11Pasteboard::takeBackGivenUp(QClipboard::Mode mode)
{
    Taken &taken = m_taken[mode];
    if (!taken.data || taken.retaken || m_clock->monotonicMs() - taken.atMs > kGiveUpWindowMs)
        return false;
    {
        Reading r(m_reading);
        if (taken.data->hasFormat(clearedMarker))
            return false;
    }
    if (holder(mode) != Holder::nobody)
        return false;
    taken.retaken = true;
    QMimeData *again = copyOf(*taken.data);
    m_writing = true;
    takeSelection(m_serverTime, [&] { QGuiApplication::clipboard()->setMimeData(again, mode); }, Stamp::serverTime);
    m_writing = false;
    if (holder(mode) != Holder::us)
        return false;
    taken.data = again;
    qCInfo(lcAccessibility, "The %s was given up to nobody after we took it: taken back",
           mode == QClipboard::Clipboard ? "clipboard" : "selection");
    return true;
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
    // Named as Qt names them; the reader names each format once, but several are the plain text.
    QStringList out;
    bool plain = false;
    for (const QString &target : reader->formats()) {
        const bool text = isTextTarget(target);
        if (text && !plain)
            out << plainType;
        else if (!text && target != QLatin1String("TARGETS"))
            out << target;
        plain = plain || text;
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
    const qint64 deadline = m_clock->monotonicMs() + wait.count();
    const auto left = [&] { return std::chrono::milliseconds(std::max<qint64>(0, deadline - m_clock->monotonicMs())); };
    auto reader = co_await readSelection(m_clock, "CLIPBOARD", kind, {}, wait, selectionMaxBytes);
    // A refusal is no answer while the owner still lists text: LibreOffice's X11 plugin refuses every
    // format for a moment after it took the clipboard on a busy machine, then hands over its copy.
    for (auto pause = kRefusedRetry; kind == Kind::text && reader->wasRefused() && left() > pause;
         pause = std::min(2 * pause, kRefusedRetryMax)) {
        if (!(co_await readTypes(left())).contains(plainType))
            break;
        if (pause == kRefusedRetry)
            qCDebug(lcAccessibility, "Asking again for the text the clipboard's owner lists");
        co_await m_clock->sleep(pause);
        reader = co_await readSelection(m_clock, "CLIPBOARD", kind, {}, left(), selectionMaxBytes);
    }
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
    if (holder(QClipboard::Selection) == Holder::us) {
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
    if (!QGuiApplication::clipboard()->supportsSelection())
        return false;
    auto *md = new Offered(this);
    md->setText(text);
    return take(QClipboard::Selection, md);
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
    // A write that did not take is no change of ours: the count says whose contents are there.
    if (!take(QClipboard::Clipboard, data)) {
        qCWarning(lcAccessibility, "Could not take the clipboard");
        return;
    }
    ++m_count;
    Q_EMIT changed();
}
