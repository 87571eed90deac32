/*
 * Works out the address of a legal or other site page from the preferences, with a built-in site
 * as the last resort.
 */
#include "MakerWebsite.h"

#include "platform/Preferences.h"

QUrl makerWebPage(const Preferences *defaults, const QString &key, const QString &path)
{
    if (defaults) {
        if (const auto url = defaults->stringValue(key))
            return QUrl(*url);
        // path is appended as it stands, so it brings its own leading slash.
        if (const auto site = defaults->stringValue(QStringLiteral("websiteURL")))
            return QUrl(*site + path);
    }
    return QUrl(QStringLiteral("https://quorvane.app") + path);
}
