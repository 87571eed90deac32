#pragma once

#include "platform/DesktopOpener.h"

// Web pages through the desktop's URL opener; settings panes through the first installed program
// of a fixed list per pane, started without a shell.
class LinuxDesktopOpener : public DesktopOpener {
public:
    bool openUrl(const QUrl &url) override;
    bool openSettings(SettingsPane pane) override;

    static bool openSettingsPane(SettingsPane pane);
};
