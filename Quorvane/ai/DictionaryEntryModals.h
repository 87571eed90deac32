/*
 * Declares the view models behind two dictionary dialogs, one for adding a word or rule and one
 * for editing or deleting an existing entry. Each holds the typed text as a draft next to a
 * pointer to the settings store, so typing alone changes drafts and not the dictionary. Outcomes
 * leave as signals: changed refreshes bound properties, stored names the type of entry saved, and
 * closeRequested asks the owner to take the dialog down. The edit model also sends its entry out
 * when a deletion is confirmed.
 */
#pragma once

#include "ai/DictionaryEntry.h"

#include <QObject>

class SharedSettingsService;

// The add modal: its state lives as long as the modal is open. The store trims and validates;
// every refusal of one kind shows one message, whatever the store's reason.
class AddEntryModalModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRule READ isRule WRITE setIsRule NOTIFY changed)
    Q_PROPERTY(QString wordText READ wordText WRITE setWordText NOTIFY changed)
    Q_PROPERTY(QString fromText READ fromText WRITE setFromText NOTIFY changed)
    Q_PROPERTY(QString toText READ toText WRITE setToText NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
public:
    // The store is kept as a raw pointer and not owned, so it has to outlive the modal.
    explicit AddEntryModalModel(SharedSettingsService *store, QObject *parent = nullptr);

    DictionaryEntryType entryType() const { return m_entryType; }
    void setEntryType(DictionaryEntryType type);
    bool isRule() const { return m_entryType == DictionaryEntryType::autoReplace; }
    // Maps the boolean onto the type, true to autoReplace and false to protectedWord, and goes
    // through setEntryType so that both ways of switching share one path.
    void setIsRule(bool rule) { setEntryType(rule ? DictionaryEntryType::autoReplace : DictionaryEntryType::protectedWord); }
    QString wordText() const { return m_wordText; }
    QString fromText() const { return m_fromText; }
    QString toText() const { return m_toText; }
    void setWordText(const QString &text);
    void setFromText(const QString &text);
    void setToText(const QString &text);
    // No error reads as an empty string here; hasError tells whether a message is set at all.
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }

    bool canSave() const;
    // Stores the entry and asks to close, or shows the refusal and stays open.
    Q_INVOKABLE void addEntry();

Q_SIGNALS:
    // One signal notifies all the properties, so canSave and errorMessage are read again whenever
    // a draft or the type reports a change.
    void changed();
    void stored(DictionaryEntryType type);
    void closeRequested();

private:
    SharedSettingsService *m_store;
    DictionaryEntryType m_entryType = DictionaryEntryType::protectedWord;
    QString m_wordText, m_fromText, m_toText;
    std::optional<QString> m_errorMessage;
};

// The edit modal for one entry, fixed for its life; deleting asks first and leaves the removal to
// the page, always for the entry the modal was opened with.
class EditEntryModalModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRule READ isRule CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString wordText READ wordText WRITE setWordText NOTIFY changed)
    Q_PROPERTY(QString fromText READ fromText WRITE setFromText NOTIFY changed)
    Q_PROPERTY(QString toText READ toText WRITE setToText NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation WRITE setShowDeleteConfirmation NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle CONSTANT)
    Q_PROPERTY(QString deleteMessage READ deleteMessage CONSTANT)
public:
    // The entry is held by value, so later changes to the caller's object do not reach the modal.
    EditEntryModalModel(SharedSettingsService *store, const DictionaryEntry &entry, QObject *parent = nullptr);

    const DictionaryEntry &entry() const { return m_entry; }
    bool isRule() const { return m_entry.type == DictionaryEntryType::autoReplace; }
    QString title() const;
    QString wordText() const { return m_wordText; }
    QString fromText() const { return m_fromText; }
    QString toText() const { return m_toText; }
    void setWordText(const QString &text);
    void setFromText(const QString &text);
    void setToText(const QString &text);
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    void setShowDeleteConfirmation(bool show);
    QString deleteTitle() const;
    QString deleteMessage() const;

    bool canSave() const;
    Q_INVOKABLE void saveChanges();
    // Raises the confirmation flag and nothing more; the entry stays in place until confirmDelete.
    Q_INVOKABLE void requestDelete() { setShowDeleteConfirmation(true); }
    Q_INVOKABLE void cancelDelete() { setShowDeleteConfirmation(false); }
    Q_INVOKABLE void confirmDelete();

Q_SIGNALS:
    void changed();
    void stored(DictionaryEntryType type);
    void closeRequested();
    void deleteRequested(const DictionaryEntry &entry);

private:
    SharedSettingsService *m_store;
    // isRule, title and the delete texts are declared CONSTANT, so bindings do not read them
    // again; this must not change after construction.
    DictionaryEntry m_entry;
    QString m_wordText, m_fromText, m_toText;
    std::optional<QString> m_errorMessage;
    bool m_showDeleteConfirmation = false;
};
