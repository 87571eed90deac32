/*
 * Records requested URLs and settings panes without opening them. A URL that isWebUrl() rejects is
 * still recorded, though openUrl() answers false.
 */
#pragma once

#include "platform/DesktopOpener.h"

#include <QList>

class FakeDesktopOpener : public DesktopOpener {
public:
    bool openUrl(const QUrl &url) override
    {
        urls << url;
        return isWebUrl(url);
    }
    bool openSettings(SettingsPane pane) override
    {
        panes << pane;
        return settingsOpen;
    }

    QList<QUrl> urls;
    QList<SettingsPane> panes;
    bool settingsOpen = true; // false: no settings program is installed
};
