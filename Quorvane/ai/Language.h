#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

class QJsonObject;

// A writing or translation language. Identified by id in lists; equal only when all three fields are.
struct Language {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString flag MEMBER flag CONSTANT)
public:
    QString id;   // language code, e.g. "en", "pt-br"; what the user defaults store
    QString name; // English display name, also sent to the AI proxy
    QString flag; // one emoji

    friend bool operator==(const Language &a, const Language &b)
    {
        return a.id == b.id && a.name == b.name && a.flag == b.flag;
    }
    friend bool operator!=(const Language &a, const Language &b) { return !(a == b); }

    // {"id","name","flag"} in that order.
    QByteArray toJson() const;
    // Needs all three keys as strings; other keys are ignored.
    static std::optional<Language> fromJson(const QJsonObject &object);
    static std::optional<Language> fromJson(const QByteArray &json);
};

inline size_t qHash(const Language &l, size_t seed = 0)
{
    return qHashMulti(seed, l.id, l.name, l.flag);
}

Q_DECLARE_METATYPE(Language)

// The fixed catalogue of 98 languages, English first.
const QList<Language> &availableLanguages();

namespace Languages {
// The first catalogue entry whose id is exactly `id` (case-sensitive, untrimmed), or none.
std::optional<Language> find(const QString &id);
// Looks up each id in turn; ids the catalogue does not hold are dropped.
QList<Language> fromIds(const QStringList &ids);
} // namespace Languages
