#pragma once

#include "NotesService.h"

#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QVariantList>

// The add or the edit note modal. The page reads its result when it reports submitted() or
// deleteConfirmed().
class NoteModalModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEdit READ isEdit CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle CONSTANT)
public:
    // note: the note being edited; none for a new one.
    explicit NoteModalModel(std::optional<Note> note, QObject *parent = nullptr);

    bool isEdit() const { return m_note.has_value(); }
    const std::optional<Note> &note() const { return m_note; }
    QString title() const { return isEdit() ? QStringLiteral("Edit Note") : QStringLiteral("Add Note"); }
    QString placeholder() const { return isEdit() ? QStringLiteral("Note...") : QStringLiteral("Take a quick note..."); }
    QString text() const { return m_text; }
    void setText(const QString &text);
    QString trimmedText() const { return m_text.trimmed(); }
    // Add: a text that is not blank. Edit: that, and not the stored text (compared canonically).
    bool canSubmit() const;
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    QString deleteTitle() const;

    Q_INVOKABLE void submit();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();

Q_SIGNALS:
    void changed();
    void submitted();
    void deleteConfirmed();

private:
    void setConfirmation(bool shown);

    std::optional<Note> m_note;
    QString m_text;
    bool m_showDeleteConfirmation = false;
};

// The Notes page: the store's notes, newest first, and the two modals.
class NotesContentModel : public QObject {
    Q_OBJECT
    // Maps: text, createdText.
    Q_PROPERTY(QVariantList notes READ noteRows NOTIFY notesChanged)
    Q_PROPERTY(bool showAddModal READ showAddModal WRITE setShowAddModal NOTIFY addModalChanged)
    Q_PROPERTY(NoteModalModel *addModal READ addModal NOTIFY addModalChanged)
    Q_PROPERTY(bool showEditModal READ showEditModal WRITE setShowEditModal NOTIFY editModalChanged)
    Q_PROPERTY(NoteModalModel *editModal READ editModal NOTIFY editModalChanged)
public:
    NotesContentModel(NotesService *store, QTimeZone zone = QTimeZone::systemTimeZone(), QObject *parent = nullptr);

    QVariantList noteRows() const;
    bool showAddModal() const { return m_showAddModal; }
    // Opening builds a fresh modal.
    void setShowAddModal(bool show);
    NoteModalModel *addModal() const { return m_addModal; }
    bool showEditModal() const { return m_noteToEdit.has_value(); }
    // Only closing has an effect: a card opens the modal.
    void setShowEditModal(bool show);
    NoteModalModel *editModal() const { return m_editModal; }

    Q_INVOKABLE void openAddModal() { setShowAddModal(true); }
    // Opens the edit modal for the note of that card.
    Q_INVOKABLE void editRow(int row);

Q_SIGNALS:
    void notesChanged();
    void addModalChanged();
    void editModalChanged();

private:
    void onAdd();
    void onSave();
    void onDelete();

    NotesService *m_store;
    QTimeZone m_zone;
    bool m_showAddModal = false;
    std::optional<Note> m_noteToEdit;
    QPointer<NoteModalModel> m_addModal;
    QPointer<NoteModalModel> m_editModal;
};
