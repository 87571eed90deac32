/*
 * Converts languages to and from JSON and resolves ids against the catalogue. Both parsers end in
 * the object overload, which does the field checks, and the list lookup goes through the single
 * lookup.
 */
#include "Language.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// QJsonDocument takes an array or object at the top, so the string is wrapped in an array to get
// Qt's escaping: en becomes ["en"], six bytes, and the middle four are "en" with its quotes.
QByteArray jsonString(const QString &s)
{
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // strip the brackets
}
} // namespace

QByteArray Language::toJson() const
{
    // QJsonObject sorts its keys; write them by hand to keep id, name, flag.
    return "{\"id\":" + jsonString(id) + ",\"name\":" + jsonString(name) + ",\"flag\":" + jsonString(flag) + '}';
}

std::optional<Language> Language::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(u"id");
    const QJsonValue name = object.value(u"name");
    const QJsonValue flag = object.value(u"flag");
    // toString would turn a missing or non-string value into an empty string, so the types are
    // checked first.
    if (!id.isString() || !name.isString() || !flag.isString())
        return std::nullopt;
    return Language{id.toString(), name.toString(), flag.toString()};
}

std::optional<Language> Language::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

std::optional<Language> Languages::find(const QString &id)
{
    for (const Language &l : availableLanguages()) {
        if (l.id == id)
            return l;
    }
    return std::nullopt;
}

QList<Language> Languages::fromIds(const QStringList &ids)
{
    QList<Language> out;
    for (const QString &id : ids) {
        // Order and duplicates of the input are kept.
        if (auto l = find(id))
            out << *l;
    }
    return out;
}
