/*
 * Checks and stores the custom dictionary's words and replacement rules. A change first cleans its
 * input, then loads the current collection, tests it for clashes and, when adding, for room, and
 * writes the whole collection back. Comparisons for clashes ignore case, while finding the entry
 * to change or remove needs the exact stored text. Load and write are separate steps with no lock
 * here, so two overlapping changes could overwrite each other.
 */
#include "SharedSettingsService.h"

#include "platform/Platform.h"
#include "platform/Preferences.h"

#include <QTextBoundaryFinder>

namespace {
const QString kWordsKey = QStringLiteral("customDictionaryWords");
const QString kReplacementsKey = QStringLiteral("customReplacements");

// Counts the boundaries after the start, which equals the number of graphemes: "ab" has boundaries
// at 1 and 2, so 2, and an empty string gives 0. QString::size would count UTF-16 units instead,
// making one emoji outside the basic plane 2.
qsizetype graphemeCount(const QString &s)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Trimmed, and 1 to maxLength user-perceived characters; empty when not acceptable.
QString acceptable(const QString &raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty() || graphemeCount(t) > SharedSettingsService::maxLength)
        return {};
    return t;
}

bool equalIgnoringCase(const QString &a, const QString &b)
{
    return a.toLower() == b.toLower();
}

bool containsIgnoringCase(const QStringList &list, const QString &s)
{
    for (const QString &e : list) {
        if (equalIgnoringCase(e, s))
            return true;
    }
    return false;
}
} // namespace

SharedSettingsService::SharedSettingsService(Preferences *defaults) : m_defaults(defaults) {}

// Built on the first call, with the preferences the platform holds at that moment; the platform
// must be set up before then.
SharedSettingsService &SharedSettingsService::shared()
{
    static SharedSettingsService instance(Platform::current().preferences);
    return instance;
}

QStringList SharedSettingsService::customDictionaryWords() const
{
    return m_defaults->stringArray(kWordsKey).value_or(QStringList{});
}

QMap<QString, QString> SharedSettingsService::customReplacements() const
{
    return m_defaults->stringMap(kReplacementsKey).value_or(QMap<QString, QString>{});
}

void SharedSettingsService::writeWords(const QStringList &words)
{
    m_defaults->setStringArray(kWordsKey, words);
}

void SharedSettingsService::writeReplacements(const QMap<QString, QString> &rules)
{
    m_defaults->setStringMap(kReplacementsKey, rules);
}

bool SharedSettingsService::addWord(const QString &word)
{
    const QString trimmed = acceptable(word);
    if (trimmed.isEmpty())
        return false;
    QStringList words = customDictionaryWords();
    // With 199 words stored one more fits; at 200 the add is refused, as is "qt" when "Qt" is
    // present.
    if (words.size() >= maxWords || containsIgnoringCase(words, trimmed))
        return false;
    words << trimmed;
    writeWords(words);
    return true;
}

void SharedSettingsService::removeWord(const QString &word)
{
    QStringList words = customDictionaryWords();
    // A word that is not stored removes nothing, yet the list is still written back.
    words.removeAll(word);
    writeWords(words);
}

bool SharedSettingsService::updateWord(const QString &oldWord, const QString &newWord)
{
    const QString trimmed = acceptable(newWord);
    if (trimmed.isEmpty())
        return false;
    QStringList words = customDictionaryWords();
    // When old and new differ in case alone, the clash found would be the word itself, so the
    // search is skipped: "qt" may become "Qt".
    if (!equalIgnoringCase(oldWord, trimmed) && containsIgnoringCase(words, trimmed))
        return false;
    // The lookup is exact, so an old word given in another case is refused and nothing is written.
    const qsizetype index = words.indexOf(oldWord);
    if (index < 0)
        return false;
    words[index] = trimmed;
    writeWords(words);
    return true;
}

bool SharedSettingsService::addReplacement(const QString &from, const QString &to)
{
    const QString f = acceptable(from);
    const QString t = acceptable(to);
    // A rule whose two sides differ in case alone is refused too, such as "Qt" to "qt".
    if (f.isEmpty() || t.isEmpty() || equalIgnoringCase(f, t))
        return false;
    QMap<QString, QString> rules = customReplacements();
    if (rules.size() >= maxReplacements || containsIgnoringCase(rules.keys(), f))
        return false;
    rules.insert(f, t);
    writeReplacements(rules);
    return true;
}

void SharedSettingsService::removeReplacement(const QString &from)
{
    QMap<QString, QString> rules = customReplacements();
    rules.remove(from);
    writeReplacements(rules);
}

bool SharedSettingsService::updateReplacement(const QString &oldFrom, const QString &newFrom, const QString &newTo)
{
    const QString f = acceptable(newFrom);
    const QString t = acceptable(newTo);
    if (f.isEmpty() || t.isEmpty() || equalIgnoringCase(f, t))
        return false;
    QMap<QString, QString> rules = customReplacements();
    // Any other key equal in all but case is a clash. Re-casing the rule's own key is fine, but an
    // old key that is not stored exactly must not let a second case variant in.
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        if (it.key() != oldFrom && equalIgnoringCase(it.key(), f))
            return false;
    }
    // Inserting under a new key would leave the old rule beside it, so the old one goes first:
    // changing "brb" to "omw" must not keep "brb".
    rules.remove(oldFrom);
    rules.insert(f, t);
    writeReplacements(rules);
    return true;
}
