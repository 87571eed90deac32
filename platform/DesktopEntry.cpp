/*
 * Builds desktop entry text around an escaped program path, and reads back whether an autostart
 * entry is on. Both builders go through entry(), which yields nothing when execArgument() rejects
 * the path.
 */
#include "DesktopEntry.h"

#include <QList>

namespace DesktopEntry {

std::optional<QString> execArgument(const QString &argument)
{
    if (argument.isEmpty())
        return std::nullopt;
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool quote = false;
    QString inner;
    for (QChar c : argument) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
        if (reserved.contains(c))
            quote = true;
        // These four stay special inside double quotes. All are in reserved too, so a backslash
        // added here always ends up within quotes.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            inner += u'\\';
        if (c == u'%')
            inner += u'%'; // a literal percent is written twice in Exec
        inner += c;
    }
    QString written = quote ? u'"' + inner + u'"' : inner;
    // The value is a desktop-entry string too, whose own escape is the backslash.
    written.replace(u'\\', QStringLiteral("\\\\"));
    return written;
}

namespace {
// execTail is appended unescaped, so the field code %u keeps its single percent sign; extra must
// bring its own newlines.
std::optional<QByteArray> entry(const QString &binaryPath, const QByteArray &execTail, const QByteArray &extra)
{
    const auto exec = execArgument(binaryPath);
    if (!exec)
        return std::nullopt;
    return QByteArray("[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Quorvane\n"
                      "Comment=Writing assistant\n"
                      "Icon=quorvane\n"
                      "Exec=")
        + exec->toUtf8() + execTail + "\n" + extra;
}
} // namespace

std::optional<QByteArray> schemeHandlerEntry(const QString &binaryPath)
{
    return entry(binaryPath, " %u",
                 QByteArray("Terminal=false\nCategories=Utility;\nMimeType=") + schemeMimeType + ";\n");
}

std::optional<QByteArray> autostartEntry(const QString &binaryPath)
{
    return entry(binaryPath, {}, "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

bool autostartEnabled(const QByteArray &entry)
{
    bool inMain = false;
    bool seenMain = false;
    for (const QByteArray &raw : entry.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Every group header updates this, so keys of other groups cannot switch the entry
            // off.
            inMain = line == "[Desktop Entry]";
            seenMain |= inMain;
            continue;
        }
        if (!inMain)
            continue;
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "Hidden" && value == "true")
            return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return false;
    }
    // Text without the main group, such as an empty file, counts as off.
    return seenMain;
}

} // namespace DesktopEntry
