#pragma once

#include <QString>
#include <QUrl>

class Preferences;

// Pages of the maker's web site: the setting `key` when it is set, else the setting "websiteURL"
// (default https://quorvane.app) followed by path.
QUrl makerWebPage(const Preferences *defaults, const QString &key, const QString &path);
