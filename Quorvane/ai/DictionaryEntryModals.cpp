/*
 * Holds the state behind the add and edit forms of the dictionary. Setters store the typed text
 * and emit changed() only when the value differs; canSave() tells whether the input is worth
 * saving. Saving writes to the store: a refusal sets an error message and leaves the form open,
 * while success emits stored() and then closeRequested(). Deleting is different, as the edit form
 * only emits deleteRequested() and leaves the removal to the receiver.
 */
#include "DictionaryEntryModals.h"

#include "ai/SharedSettingsService.h"

namespace {
// Serves the canSave() checks only; addEntry() and saveChanges() pass the text to the store as
// typed.
QString trimmed(const QString &s)
{
    return s.trimmed();
}

// Canonically equivalent texts compare equal.
bool same(const QString &a, const QString &b)
{
    // "é" as U+00E9 equals "e" followed by U+0301, because both become U+00E9. Case still counts.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}
} // namespace

AddEntryModalModel::AddEntryModalModel(SharedSettingsService *store, QObject *parent) : QObject(parent), m_store(store) {}

// Switching the type keeps the texts already typed for the other type.
void AddEntryModalModel::setEntryType(DictionaryEntryType type)
{
    if (m_entryType == type)
        return;
    m_entryType = type;
    Q_EMIT changed();
}

void AddEntryModalModel::setWordText(const QString &text)
{
    if (m_wordText == text)
        return;
    m_wordText = text;
    Q_EMIT changed();
}

void AddEntryModalModel::setFromText(const QString &text)
{
    if (m_fromText == text)
        return;
    m_fromText = text;
    Q_EMIT changed();
}

void AddEntryModalModel::setToText(const QString &text)
{
    if (m_toText == text)
        return;
    m_toText = text;
    Q_EMIT changed();
}

// Text made of spaces alone trims to nothing and does not count. A rule needs both sides.
bool AddEntryModalModel::canSave() const
{
    if (isRule())
        return !trimmed(m_fromText).isEmpty() && !trimmed(m_toText).isEmpty();
    return !trimmed(m_wordText).isEmpty();
}

void AddEntryModalModel::addEntry()
{
    // Clears the message of an earlier attempt, so a success after a failure leaves none behind.
    m_errorMessage.reset();
    if (isRule()) {
        if (!m_store->addReplacement(m_fromText, m_toText)) {
            m_errorMessage = QStringLiteral("A rule for this word already exists");
            Q_EMIT changed();
            return;
        }
    } else if (!m_store->addWord(m_wordText)) {
        m_errorMessage = QStringLiteral("This word is already in your dictionary");
        Q_EMIT changed();
        return;
    }
    Q_EMIT changed();
    // Sent before the close request, so a directly connected listener has refreshed its list by
    // the time the form closes. The type says which kind to re-read.
    Q_EMIT stored(m_entryType);
    Q_EMIT closeRequested();
}

// The text fields start as copies of the entry, while m_entry keeps the original: canSave()
// compares against it and saveChanges() uses its word to tell the store what to update.
EditEntryModalModel::EditEntryModalModel(SharedSettingsService *store, const DictionaryEntry &entry, QObject *parent)
    : QObject(parent), m_store(store), m_entry(entry)
{
    if (isRule()) {
        m_fromText = entry.word;
        m_toText = entry.replacement.value_or(QString());
    } else {
        m_wordText = entry.word;
    }
}

QString EditEntryModalModel::title() const
{
    return isRule() ? QStringLiteral("Edit Replacement Rule") : QStringLiteral("Edit Protected Word");
}

void EditEntryModalModel::setWordText(const QString &text)
{
    if (m_wordText == text)
        return;
    m_wordText = text;
    Q_EMIT changed();
}

void EditEntryModalModel::setFromText(const QString &text)
{
    if (m_fromText == text)
        return;
    m_fromText = text;
    Q_EMIT changed();
}

void EditEntryModalModel::setToText(const QString &text)
{
    if (m_toText == text)
        return;
    m_toText = text;
    Q_EMIT changed();
}

void EditEntryModalModel::setShowDeleteConfirmation(bool show)
{
    if (m_showDeleteConfirmation == show)
        return;
    m_showDeleteConfirmation = show;
    Q_EMIT changed();
}

// Names the entry as it was opened, not the text being edited.
QString EditEntryModalModel::deleteTitle() const
{
    return QStringLiteral("Delete \"%1\"?").arg(m_entry.displayText());
}

QString EditEntryModalModel::deleteMessage() const
{
    return isRule() ? QStringLiteral("This replacement rule will be removed.")
                    : QStringLiteral("This word will no longer be protected.");
}

// Requires a real change. For the rule "teh" to "the", typing "teh " trims back to the original
// and cannot be saved, but "Teh" can. For a rule, a change on either side is enough.
bool EditEntryModalModel::canSave() const
{
    if (isRule()) {
        const QString from = trimmed(m_fromText), to = trimmed(m_toText);
        if (from.isEmpty() || to.isEmpty())
            return false;
        return !same(from, m_entry.word) || !m_entry.replacement || !same(to, *m_entry.replacement);
    }
    const QString word = trimmed(m_wordText);
    return !word.isEmpty() && !same(word, m_entry.word);
}

void EditEntryModalModel::saveChanges()
{
    m_errorMessage.reset();
    if (isRule()) {
        if (!m_store->updateReplacement(m_entry.word, m_fromText, m_toText)) {
            m_errorMessage = QStringLiteral("A rule for this word already exists");
            Q_EMIT changed();
            return;
        }
    } else if (!m_store->updateWord(m_entry.word, m_wordText)) {
        m_errorMessage = QStringLiteral("This word already exists in your dictionary");
        Q_EMIT changed();
        return;
    }
    Q_EMIT changed();
    Q_EMIT stored(m_entry.type);
    Q_EMIT closeRequested();
}

// Hides the confirmation before asking for the removal, so the form is already in its normal state
// when the receiver acts on it. Emitting the original m_entry means unsaved edits do not affect
// which entry is deleted.
void EditEntryModalModel::confirmDelete()
{
    setShowDeleteConfirmation(false);
    Q_EMIT deleteRequested(m_entry);
}
