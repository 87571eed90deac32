#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Desktop entry files (the freedesktop.org format) for launching the application: the entry that
// registers the "quorvane" URL scheme, and the autostart entry of launch at login.
namespace DesktopEntry {
inline constexpr const char *fileName = "quorvane.desktop";
inline constexpr const char *schemeMimeType = "x-scheme-handler/quorvane";

// One program argument as the Exec key writes it, escaped for the key's string value too.
// None when the text cannot be written safely (a line break or a control character).
std::optional<QString> execArgument(const QString &argument);

// The entry that starts binaryPath for quorvane:// links ("%u" is the link).
std::optional<QByteArray> schemeHandlerEntry(const QString &binaryPath);
// The entry started at login.
std::optional<QByteArray> autostartEntry(const QString &binaryPath);
// Whether an autostart entry's text leaves it switched on (no Hidden=true, no
// X-GNOME-Autostart-enabled=false in the [Desktop Entry] group).
bool autostartEnabled(const QByteArray &entry);
} // namespace DesktopEntry
