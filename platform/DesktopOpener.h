#pragma once

#include <QUrl>

// Opens web pages in the user's browser and panes of the desktop's settings. Nothing from outside
// reaches a command line: panes map to a fixed list of programs, links go to the desktop's opener.
class DesktopOpener {
public:
    enum class SettingsPane { accessibility, microphone };

    virtual ~DesktopOpener() = default;
    // Only http and https pages; false when nothing was opened.
    virtual bool openUrl(const QUrl &url) = 0;
    virtual bool openSettings(SettingsPane pane) = 0;

    static bool isWebUrl(const QUrl &url)
    {
        return url.isValid() && !url.host().isEmpty()
            && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    }
};
