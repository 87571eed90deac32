/*
 * Hands web addresses to the desktop and opens settings panes by trying known programs in order
 * until one starts.
 */
#include "LinuxDesktopOpener.h"

#include <QDesktopServices>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

bool LinuxDesktopOpener::openUrl(const QUrl &url)
{
    // Other kinds of address are refused before Qt sees them, since the desktop could open those
    // with any handler.
    return isWebUrl(url) && QDesktopServices::openUrl(url);
}

bool LinuxDesktopOpener::openSettings(SettingsPane pane)
{
    return openSettingsPane(pane);
}

bool LinuxDesktopOpener::openSettingsPane(SettingsPane pane)
{
    using Programs = QList<QPair<QString, QStringList>>;
    static const Programs accessibility{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_access")}},
        {QStringLiteral("xfce4-accessibility-settings"), {}},
        {QStringLiteral("mate-at-properties"), {}},
    };
    static const Programs microphone{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
        {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}},
        {QStringLiteral("mate-volume-control"), {}},
    };
    // Every pane except the microphone one gets the accessibility list.
    const Programs &programs = pane == SettingsPane::microphone ? microphone : accessibility;
    for (const auto &[program, args] : programs) {
        const QString path = QStandardPaths::findExecutable(program);
        // An installed program that fails to start does not end the search. True means a program
        // was started, not that its pane appeared.
        if (!path.isEmpty() && QProcess::startDetached(path, args))
            return true;
    }
    return false;
}
