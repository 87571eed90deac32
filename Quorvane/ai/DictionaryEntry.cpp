/*
 * Turns the stored words and rules into one list of rows, filters that list by a search text and
 * renders a row for display. allEntries() builds the list and filteredEntries() narrows it without
 * changing order or ids.
 */
#include "DictionaryEntry.h"

#include <algorithm>

// A rule from "teh" to "the" reads "teh → the"; a protected word is shown as it is.
QString DictionaryEntry::displayText() const
{
    if (type == DictionaryEntryType::autoReplace)
        return word + QStringLiteral(" → ") + replacement.value_or(QString());
    return word;
}

QVariantMap DictionaryEntry::toVariantMap() const
{
    return {
        {QStringLiteral("isRule"), type == DictionaryEntryType::autoReplace},
        {QStringLiteral("word"), word},
        {QStringLiteral("replacement"), replacement.value_or(QString())},
        {QStringLiteral("displayText"), displayText()},
    };
}

namespace Dictionary {

QList<DictionaryEntry> allEntries(const QStringList &words, const QMap<QString, QString> &replacements)
{
    QList<DictionaryEntry> entries;
    for (const QString &word : words)
        entries.append({QUuid::createUuid(), DictionaryEntryType::protectedWord, word, std::nullopt});

    QStringList froms = replacements.keys();
    // QMap orders its keys by UTF-16 units, which puts U+1F600 (stored as 0xD83D 0xDE00) before
    // U+FF21; comparing code points reverses that. Normalising first gives "é" the same place
    // whether it is stored as one character or as "e" plus an accent.
    std::sort(froms.begin(), froms.end(), [](const QString &a, const QString &b) {
        return a.normalized(QString::NormalizationForm_C).toUcs4() < b.normalized(QString::NormalizationForm_C).toUcs4();
    });
    for (const QString &from : froms)
        entries.append({QUuid::createUuid(), DictionaryEntryType::autoReplace, from, replacements.value(from)});
    return entries;
}

QList<DictionaryEntry> filteredEntries(const QList<DictionaryEntry> &all, const QString &searchText)
{
    if (searchText.isEmpty())
        return all;
    QList<DictionaryEntry> kept;
    for (const DictionaryEntry &entry : all) {
        // Protected words have no replacement, hence the check before it is searched.
        if (entry.word.contains(searchText, Qt::CaseInsensitive)
            || (entry.replacement && entry.replacement->contains(searchText, Qt::CaseInsensitive)))
            kept.append(entry);
    }
    return kept;
}

} // namespace Dictionary
