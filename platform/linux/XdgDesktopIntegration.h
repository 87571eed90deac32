#pragma once

#include <QString>

#include <functional>

// Makes quorvane:// links opened anywhere on the desktop start (or reach) this program: a desktop
// entry in $XDG_DATA_HOME/applications, written when missing or stale, and the scheme's default
// handler set to it.
class XdgDesktopIntegration {
public:
    // Empty arguments: the standard applications directory, the running binary, and xdg-mime to
    // make the entry the scheme's default handler.
    explicit XdgDesktopIntegration(QString applicationsDir = {}, QString binaryPath = {},
                                   std::function<bool()> makeDefaultHandler = {});

    // Writes the entry when it differs from what is on disk; then asks xdg-mime (without a shell,
    // without waiting) to make it the scheme's handler. False when nothing needed doing or it failed.
    bool ensureSchemeHandler();

    QString filePath() const;

private:
    QString m_dir;
    QString m_binary;
    std::function<bool()> m_makeDefault;
};
