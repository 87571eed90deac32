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
        return true;
    }

    QList<QUrl> urls;
    QList<SettingsPane> panes;
};
