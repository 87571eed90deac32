/*
 * Maps each context to its style field and converts the record to and from JSON. Both directions
 * loop over all contexts and use the two accessors, so keys and fields stay paired.
 */
#include "StylePreferences.h"

#include <QJsonDocument>
#include <QJsonObject>

WritingStyle StylePreferences::styleFor(AppContext context) const
{
    switch (context) {
    case AppContext::personal:
        return personal;
    case AppContext::work:
        return work;
    case AppContext::email:
        return email;
    case AppContext::other:
        return other;
    }
    // Reached only by a value outside the enum, which then reads as other.
    return other;
}

void StylePreferences::setStyle(WritingStyle style, AppContext context)
{
    switch (context) {
    case AppContext::personal:
        personal = style;
        break;
    case AppContext::work:
        work = style;
        break;
    case AppContext::email:
        email = style;
        break;
    case AppContext::other:
        other = style;
        break;
    }
}

QByteArray StylePreferences::toJson() const
{
    QJsonObject o;
    // QJsonObject orders keys itself, so the loop order does not show in the output.
    for (AppContext c : AppContexts::allCases())
        o.insert(AppContexts::rawValue(c), WritingStyles::rawValue(styleFor(c)));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<StylePreferences> StylePreferences::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    StylePreferences prefs;
    for (AppContext c : AppContexts::allCases()) {
        const QJsonValue v = o.value(AppContexts::rawValue(c));
        const auto style = v.isString() ? WritingStyles::fromRawValue(v.toString()) : std::nullopt;
        // One missing, non-string or unknown style rejects the whole record, so a default from the
        // fresh prefs is never mixed with decoded values.
        if (!style)
            return std::nullopt;
        prefs.setStyle(*style, c);
    }
    return prefs;
}
