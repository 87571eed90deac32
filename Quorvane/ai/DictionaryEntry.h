#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>
#include <optional>

enum class DictionaryEntryType { protectedWord, autoReplace };

// One row of the dictionary list: a protected word, or a rule (word = from, replacement = to).
struct DictionaryEntry {
    QUuid id; // new for every build of the list; never stored
    DictionaryEntryType type = DictionaryEntryType::protectedWord;
    QString word;
    std::optional<QString> replacement;

    QString displayText() const;
    QVariantMap toVariantMap() const;

    friend bool operator==(const DictionaryEntry &, const DictionaryEntry &) = default;
};

namespace Dictionary {
// The words in stored order, then the rules ordered by their from text (code point order after
// canonical normalisation, so capitals sort before small letters).
QList<DictionaryEntry> allEntries(const QStringList &words, const QMap<QString, QString> &replacements);
// Entries whose word or replacement contains the search text, ignoring case; an empty search keeps all.
QList<DictionaryEntry> filteredEntries(const QList<DictionaryEntry> &all, const QString &searchText);
} // namespace Dictionary
