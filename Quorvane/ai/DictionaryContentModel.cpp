/*
 * Runs the dictionary page on its own copies of the stored words and rules. The visible rows are
 * computed from those copies and the search text whenever they are asked for. The modals write to
 * the store themselves and then emit stored(), which makes the page re-read the kind that changed;
 * deletion is done by the page on the edit modal's request. A modal's visibility flag is separate
 * from its model, which outlives closing.
 */
#include "DictionaryContentModel.h"

#include "ai/SharedSettingsService.h"
#include "platform/Preferences.h"

// Both pointers are used right here and again later, so they must be non-null and outlive the
// model.
DictionaryContentModel::DictionaryContentModel(SharedSettingsService *store, Preferences *defaults, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_defaults(defaults),
      m_words(store->customDictionaryWords()),
      m_replacements(store->customReplacements()),
      m_showOnboarding(!defaults->boolValue(onboardingDismissedKey, false))
{
}

QList<DictionaryEntry> DictionaryContentModel::allEntries() const
{
    return Dictionary::allEntries(m_words, m_replacements);
}

QList<DictionaryEntry> DictionaryContentModel::filteredEntries() const
{
    return Dictionary::filteredEntries(allEntries(), m_searchText);
}

// Every call rebuilds the entries with new ids, so rows from two calls cannot be matched by id.
QVariantList DictionaryContentModel::entryRows() const
{
    QVariantList rows;
    for (const DictionaryEntry &entry : filteredEntries())
        rows.append(entry.toVariantMap());
    return rows;
}

QString DictionaryContentModel::emptyState() const
{
    if (!filteredEntries().isEmpty())
        return {};
    // Goes by the search text, not by the store: an empty dictionary with something typed in the
    // search reports "noResults".
    return m_searchText.isEmpty() ? QStringLiteral("empty") : QStringLiteral("noResults");
}

void DictionaryContentModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT entriesChanged();
}

void DictionaryContentModel::setShowAddModal(bool show)
{
    if (show == showAddModal())
        return;
    if (show) {
        // deleteLater() leaves the old model alive until control returns to the event loop, in
        // case it is still in use further up the call stack.
        if (m_addModal)
            m_addModal->deleteLater();
        m_addModal = new AddEntryModalModel(m_store, this);
        connect(m_addModal, &AddEntryModalModel::stored, this, &DictionaryContentModel::reload);
        connect(m_addModal, &AddEntryModalModel::closeRequested, this, [this] { setShowAddModal(false); });
    }
    // Set after the model exists, so whoever reacts to addModalChanged() finds it ready.
    m_showAddModal = show;
    Q_EMIT addModalChanged();
}

void DictionaryContentModel::setShowEditModal(bool show)
{
    if (!show)
        closeEditModal();
}

std::optional<DictionaryEntry> DictionaryContentModel::entryToEdit() const
{
    if (!m_showEditModal)
        return std::nullopt;
    return m_editModal->entry();
}

// Works while the modal is already open too: the model is replaced and the signal sent again,
// because editModal() now returns another object.
void DictionaryContentModel::editEntry(const DictionaryEntry &entry)
{
    if (m_editModal)
        m_editModal->deleteLater();
    m_editModal = new EditEntryModalModel(m_store, entry, this);
    connect(m_editModal, &EditEntryModalModel::stored, this, &DictionaryContentModel::reload);
    connect(m_editModal, &EditEntryModalModel::closeRequested, this, &DictionaryContentModel::closeEditModal);
    connect(m_editModal, &EditEntryModalModel::deleteRequested, this, &DictionaryContentModel::deleteEntry);
    m_showEditModal = true;
    Q_EMIT editModalChanged();
}

// The row counts within the filtered list, not the whole dictionary. Out-of-range rows, such as
// -1, are ignored.
void DictionaryContentModel::editRow(int row)
{
    const QList<DictionaryEntry> rows = filteredEntries();
    if (row >= 0 && row < rows.size())
        editEntry(rows[row]);
}

void DictionaryContentModel::closeEditModal()
{
    if (!m_showEditModal)
        return;
    m_showEditModal = false;
    Q_EMIT editModalChanged();
}

void DictionaryContentModel::reload(DictionaryEntryType type)
{
    if (type == DictionaryEntryType::autoReplace)
        m_replacements = m_store->customReplacements();
    else
        m_words = m_store->customDictionaryWords();
    Q_EMIT entriesChanged();
}

// The entry may be a reference into the edit modal's model. It stays valid throughout because
// closeEditModal() only hides the modal and does not destroy the model.
void DictionaryContentModel::deleteEntry(const DictionaryEntry &entry)
{
    if (entry.type == DictionaryEntryType::autoReplace)
        m_store->removeReplacement(entry.word);
    else
        m_store->removeWord(entry.word);
    reload(entry.type);
    closeEditModal();
}

void DictionaryContentModel::dismissIntroduction()
{
    m_showOnboarding = false;
    Q_EMIT showOnboardingChanged();
    m_defaults->setBool(onboardingDismissedKey, true);
}
