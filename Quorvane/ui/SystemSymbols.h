#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QStringList>
#include <QUrl>

// Marks a system-symbol name in C++ code; the symbol test finds every name written through it (or
// through Theme.symbol in QML) and checks that the registry has an entry for it.
inline QString symbolName(const char *name)
{
    return QString::fromLatin1(name);
}

// The one registry of system-symbol names ("checkmark.circle.fill", "sparkles", ...) and the
// bundled icons that draw them. Names from outside (a prompt's icon from the backend) only select an
// entry; a name without one draws the fallback glyph and never reaches the file system.
namespace SystemSymbols {
bool contains(const QString &name);
QStringList names();
// The resource that draws name: its registry entry when bundled, else the fallback glyph.
QString resource(const QString &name);
// Whether the icon behind name is bundled (false when the icon set was not fetched at set-up).
bool isBundled(const QString &name);
// The symbol drawn in color at size.
QImage render(const QString &name, const QColor &color, QSize size);
// image://symbol/<name>?<colour> for QML Image sources.
QUrl url(const QString &name, const QColor &color);
} // namespace SystemSymbols

// Serves image://symbol/<name>?<colour>.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
