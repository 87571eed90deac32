/*
 * Sorts a link's text into one of five kinds by comparing its scheme and host as written, and uses
 * QUrl only to read the query of a reset link.
 */
#include "DeepLink.h"

#include <QUrl>
#include <QUrlQuery>

DeepLink parseDeepLink(const QString &text)
{
    DeepLink link;
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || QStringView(text).left(colon) != u"quorvane")
        return link;

    QString host;
    QStringView rest = QStringView(text).mid(colon + 1);
    if (rest.startsWith(u"//")) {
        rest = rest.mid(2);
        qsizetype end = 0;
        // The host runs to the first "/", "?" or "#", so a port stays part of it:
        // "email-confirmed:80" is an unknown host.
        while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
            ++end;
        host = rest.left(end).toString();
    }
    link.host = host.isEmpty() ? QStringLiteral("nil") : host;
    link.loggable = QStringLiteral("quorvane://") + host;

    const QUrl url(text, QUrl::StrictMode);
    if (host == u"email-confirmed") {
        link.kind = DeepLink::Kind::emailConfirmed;
    } else if (host == u"reset-password") {
        link.kind = DeepLink::Kind::missingTokenHash;
        if (url.isValid() && url.hasQuery()) {
            const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
            for (const auto &[name, value] : items) {
                if (name != u"token_hash")
                    continue;
                // An empty first value is not skipped in favour of a later one:
                // "token_hash=&token_hash=abc" stays missingTokenHash.
                if (!value.isEmpty()) {
                    link.kind = DeepLink::Kind::resetPassword;
                    link.tokenHash = value;
                }
                break; // only the first one counts
            }
        }
    } else {
        link.kind = DeepLink::Kind::unknownHost;
    }
    return link;
}
