#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class Preferences;

// The custom dictionary: protected words and replacement rules, validated on every change.
// Keeps no copy; every call reads the user defaults afresh and writes the whole value back.
// A refused change returns false and leaves the stored value untouched.
class SharedSettingsService {
public:
    static constexpr int maxLength = 50;         // user-perceived characters, after trimming
    static constexpr int maxWords = 200;
    static constexpr int maxReplacements = 100;  // enforced when adding

    explicit SharedSettingsService(Preferences *defaults);
    static SharedSettingsService &shared();

    // Empty when absent or not a list of strings.
    QStringList customDictionaryWords() const;
    // Empty when absent or not a map of strings.
    QMap<QString, QString> customReplacements() const;

    bool addWord(const QString &word);
    // Removes every entry exactly equal to `word` (case-sensitive, untrimmed).
    void removeWord(const QString &word);
    // Re-casing a word is allowed; the word keeps its position.
    bool updateWord(const QString &oldWord, const QString &newWord);

    bool addReplacement(const QString &from, const QString &to);
    // Removes the rule whose key is exactly `from`.
    void removeReplacement(const QString &from);
    // An old key that is not stored is no refusal: the new rule is simply stored.
    bool updateReplacement(const QString &oldFrom, const QString &newFrom, const QString &newTo);

    Preferences *defaults() const { return m_defaults; }

private:
    void writeWords(const QStringList &words);
    void writeReplacements(const QMap<QString, QString> &rules);

    Preferences *m_defaults;
};
