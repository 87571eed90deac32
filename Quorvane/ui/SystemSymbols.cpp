/*
 * Maps symbol names to bundled SVG icons and draws them in a requested colour. A QML image source
 * built by url comes back to the provider as an id, which is split into name and colour and handed
 * to render. Lookups share one table, read from the resources on first use.
 */
#include "SystemSymbols.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace {

const QString kFallback = QStringLiteral(":/symbols/fallback.svg");

// symbols.tsv: one "name<TAB>icon" line per symbol, icon as a path inside the icon set.
const QHash<QString, QString> &registry()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        QFile f(QStringLiteral(":/symbols/symbols.tsv"));
        // The empty table is kept for the life of the process, so every name then draws the
        // fallback.
        if (!f.open(QIODevice::ReadOnly))
            return m;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.trimmed().isEmpty() || line.startsWith('#'))
                continue;
            const QList<QByteArray> cols = line.split('\t');
            // Lines without a tab are skipped, further columns are ignored, and a repeated name
            // takes its last line.
            if (cols.size() >= 2)
                m.insert(QString::fromUtf8(cols[0].trimmed()),
                         QStringLiteral(":/symbols/icons/") + QString::fromUtf8(cols[1].trimmed()) + QStringLiteral(".svg"));
        }
        return m;
    }();
    return map;
}

} // namespace

bool SystemSymbols::contains(const QString &name)
{
    return registry().contains(name);
}

QStringList SystemSymbols::names()
{
    QStringList n = registry().keys();
    // The hash has no stable order.
    n.sort();
    return n;
}

bool SystemSymbols::isBundled(const QString &name)
{
    const auto it = registry().constFind(name);
    return it != registry().constEnd() && QFile::exists(*it);
}

QString SystemSymbols::resource(const QString &name)
{
    return isBundled(name) ? registry().value(name) : kFallback;
}

QImage SystemSymbols::render(const QString &name, const QColor &color, QSize size)
{
    QFile f(resource(name));
    QByteArray svg;
    if (f.open(QIODevice::ReadOnly))
        svg = f.readAll();
    // The icons draw in currentColor.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An unreadable or invalid SVG leaves the image fully transparent.
    if (renderer.isValid()) {
        QPainter p(&image);
        // HexRgb above drops the alpha, so it is applied here to the whole drawing.
        p.setOpacity(color.alphaF());
        renderer.render(&p);
    }
    return image;
}

QUrl SystemSymbols::url(const QString &name, const QColor &color)
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(QStringLiteral("symbol"));
    url.setPath(u'/' + name);
    // The leading # is cut off because it would start the URL's fragment: half-transparent red
    // travels as 80ff0000, and requestImage puts the # back.
    url.setQuery(color.name(QColor::HexArgb).mid(1));
    return url;
}

SymbolImageProvider::SymbolImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype q = id.indexOf(u'?');
    // Without a ? q is -1, and left(-1) returns the whole id.
    const QString name = QUrl::fromPercentEncoding(id.left(q).toUtf8());
    const QColor color = q < 0 ? QColor(Qt::black) : QColor(u'#' + id.mid(q + 1));
    // Each side falls back on its own: a request for 48x0 is drawn at 48x24.
    const QSize out(requestedSize.width() > 0 ? requestedSize.width() : 24,
                    requestedSize.height() > 0 ? requestedSize.height() : 24);
    if (size)
        *size = out;
    return SystemSymbols::render(name, color.isValid() ? color : QColor(Qt::black), out);
}
