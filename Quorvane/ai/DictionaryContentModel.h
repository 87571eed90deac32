#pragma once

#include "ai/DictionaryEntry.h"
#include "ai/DictionaryEntryModals.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

class Preferences;
class SharedSettingsService;

// The Dictionary page: the page's copies of the words and rules, the search, the banner and the
// two modals. The list and its filter are derived afresh from those on every change.
class DictionaryContentModel : public QObject {
    Q_OBJECT
    // The filtered rows, each a map: isRule, word, replacement, displayText.
    Q_PROPERTY(QVariantList entries READ entryRows NOTIFY entriesChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY entriesChanged)
    // "" while the list shows, else "empty" (nothing stored, no search) or "noResults".
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY entriesChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding NOTIFY showOnboardingChanged)
    Q_PROPERTY(bool showAddModal READ showAddModal WRITE setShowAddModal NOTIFY addModalChanged)
    Q_PROPERTY(AddEntryModalModel *addModal READ addModal NOTIFY addModalChanged)
    Q_PROPERTY(bool showEditModal READ showEditModal WRITE setShowEditModal NOTIFY editModalChanged)
    Q_PROPERTY(EditEntryModalModel *editModal READ editModal NOTIFY editModalChanged)
public:
    static inline const QString onboardingDismissedKey = QStringLiteral("dictionaryOnboardingDismissed");

    DictionaryContentModel(SharedSettingsService *store, Preferences *defaults, QObject *parent = nullptr);

    QStringList words() const { return m_words; }
    QMap<QString, QString> replacements() const { return m_replacements; }
    QList<DictionaryEntry> allEntries() const;
    QList<DictionaryEntry> filteredEntries() const;
    QVariantList entryRows() const;
    QString emptyState() const;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool showOnboarding() const { return m_showOnboarding; }

    bool showAddModal() const { return m_showAddModal; }
    // Opening builds a fresh modal, so what was typed before is gone.
    void setShowAddModal(bool show);
    // A modal's model stays after closing (its card fades out with it) until the next opening.
    AddEntryModalModel *addModal() const { return m_addModal; }
    Q_INVOKABLE void openAddModal() { setShowAddModal(true); }

    bool showEditModal() const { return m_showEditModal; }
    // Only closing has an effect: a row opens the modal.
    void setShowEditModal(bool show);
    EditEntryModalModel *editModal() const { return m_editModal; }
    std::optional<DictionaryEntry> entryToEdit() const;
    void editEntry(const DictionaryEntry &entry);
    // Opens the edit modal for a row of the filtered list.
    Q_INVOKABLE void editRow(int row);

    void deleteEntry(const DictionaryEntry &entry);
    Q_INVOKABLE void dismissIntroduction();

Q_SIGNALS:
    void entriesChanged();
    void showOnboardingChanged();
    void addModalChanged();
    void editModalChanged();

private:
    void reload(DictionaryEntryType type);
    void closeEditModal();

    SharedSettingsService *m_store;
    Preferences *m_defaults;
    QStringList m_words;
    QMap<QString, QString> m_replacements;
    QString m_searchText;
    bool m_showOnboarding;
    QPointer<AddEntryModalModel> m_addModal;
    QPointer<EditEntryModalModel> m_editModal;
    bool m_showAddModal = false;
    bool m_showEditModal = false;
};
