#include "X11Pasteboard.h"

#include "platform/Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringDecoder>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

namespace {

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

X11Pasteboard::X11Pasteboard()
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
    const QString text = md->text();
    // GTK and VTE offer text/plain (which Qt asks for first) with CRLF line ends, and UTF8_STRING
    // with the application's own: take the text as the user has it.
    if (text.contains(QLatin1String("\r\n")) && !QGuiApplication::clipboard()->ownsClipboard()) {
        const QByteArray utf8 = md->data(QStringLiteral("UTF8_STRING"));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString own = decoder.decode(utf8);
        if (!utf8.isEmpty() && !decoder.hasError())
            return own;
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
