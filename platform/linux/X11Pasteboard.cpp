#include "X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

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
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    m_writing = false;
    Q_EMIT changed();
}
