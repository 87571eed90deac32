#include "X11Pasteboard.h"

#include "platform/Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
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

} // namespace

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
    const QMimeData *md = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!md || md->hasFormat(clearedMarker))
        return nullptr;
    return md;
}

QStringList X11Pasteboard::types() const
{
    const QMimeData *md = contents();
    return md ? md->formats() : QStringList();
}

std::optional<QByteArray> X11Pasteboard::data(const QString &mimeType) const
{
    const QMimeData *md = contents();
    if (!md || !md->hasFormat(mimeType))
        return std::nullopt;
    if (mimeType == plainType)
        return md->text().toUtf8();
    return md->data(mimeType);
}

std::optional<QString> X11Pasteboard::string() const
{
    const QMimeData *md = contents();
    if (!md || !md->hasText())
        return std::nullopt;
    return md->text();
}

void X11Pasteboard::clearContents()
{
    auto *md = new QMimeData;
    md->setData(clearedMarker, QByteArrayLiteral("1"));
    write(md);
}

void X11Pasteboard::setItems(const Items &items)
{
    auto *md = new QMimeData;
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
    ++m_count;
    refreshServerTime();
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    m_writing = false;
    if (!clipboard->ownsClipboard())
        qCWarning(lcAccessibility, "Could not take the clipboard");
    Q_EMIT changed();
}
