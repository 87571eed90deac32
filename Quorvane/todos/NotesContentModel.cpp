/*
 * Backs a page of notes and its add and edit dialogs. Rows are built from the store on each read,
 * and the store's change signal is passed on so that the view reads them again. A dialog holds its
 * own draft and only emits a signal on submit or confirmed delete; the page model then writes to
 * the store and closes the dialog. A closed dialog object lives on until the next opening replaces
 * it, so its pointer does not tell whether it is open.
 */
#include "NotesContentModel.h"

#include "PageText.h"

NoteModalModel::NoteModalModel(std::optional<Note> note, QObject *parent) : QObject(parent), m_note(std::move(note))
{
    if (m_note)
        m_text = m_note->text;
}

void NoteModalModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT changed();
}

bool NoteModalModel::canSubmit() const
{
    const QString trimmed = trimmedText();
    if (trimmed.isEmpty())
        return false;
    return !m_note || !PageText::canonicallyEqual(trimmed, m_note->text);
}

QString NoteModalModel::deleteTitle() const
{
    return m_note ? PageText::deleteQuestion(m_note->text) : QString();
}

void NoteModalModel::submit()
{
    if (canSubmit())
        Q_EMIT submitted();
}

void NoteModalModel::setConfirmation(bool shown)
{
    if (shown == m_showDeleteConfirmation)
        return;
    m_showDeleteConfirmation = shown;
    Q_EMIT changed();
}

void NoteModalModel::requestDelete()
{
    if (m_note)
        setConfirmation(true);
}

void NoteModalModel::cancelDelete()
{
    setConfirmation(false);
}

void NoteModalModel::confirmDelete()
{
    if (!m_showDeleteConfirmation)
        return;
    // Cleared before the signal goes out, so a second confirm without a new request stops at the
    // check above and deletes nothing twice.
    setConfirmation(false);
    Q_EMIT deleteConfirmed();
}

NotesContentModel::NotesContentModel(NotesService *store, QTimeZone zone, QObject *parent)
    : QObject(parent), m_store(store), m_zone(std::move(zone))
{
    connect(m_store, &NotesService::notesChanged, this, &NotesContentModel::notesChanged);
}

QVariantList NotesContentModel::noteRows() const
{
    QVariantList rows;
    for (const Note &n : m_store->notes())
        rows << QVariantMap{{QStringLiteral("text"), n.text},
                            {QStringLiteral("createdText"), PageText::dateTimeText(n.createdAt, m_zone)}};
    return rows;
}

void NotesContentModel::setShowAddModal(bool show)
{
    if (show == m_showAddModal)
        return;
    m_showAddModal = show;
    if (show) {
        // Deferred deletion lets the old dialog finish a signal it may still be delivering.
        if (m_addModal)
            m_addModal->deleteLater();
        m_addModal = new NoteModalModel(std::nullopt, this);
        connect(m_addModal, &NoteModalModel::submitted, this, &NotesContentModel::onAdd);
    }
    Q_EMIT addModalChanged();
}

void NotesContentModel::setShowEditModal(bool show)
{
    // Opening is ignored here because an edit needs a note, which editRow supplies.
    if (show || !m_noteToEdit)
        return;
    m_noteToEdit.reset();
    Q_EMIT editModalChanged();
}

void NotesContentModel::editRow(int row)
{
    if (row < 0 || row >= m_store->notes().size())
        return;
    m_noteToEdit = m_store->notes().at(row);
    if (m_editModal)
        m_editModal->deleteLater();
    m_editModal = new NoteModalModel(m_noteToEdit, this);
    connect(m_editModal, &NoteModalModel::submitted, this, &NotesContentModel::onSave);
    connect(m_editModal, &NoteModalModel::deleteConfirmed, this, &NotesContentModel::onDelete);
    Q_EMIT editModalChanged();
}

void NotesContentModel::onAdd()
{
    // A closed dialog still exists and can emit; the flag drops such a late submit.
    if (!m_addModal || !m_showAddModal)
        return;
    m_store->addNote(m_addModal->trimmedText());
    setShowAddModal(false);
}

void NotesContentModel::onSave()
{
    if (!m_editModal || !m_noteToEdit)
        return;
    // The id comes from the dialog's own copy, so the right note is updated even if the rows have
    // shifted since it opened.
    m_store->updateNote(m_editModal->note()->id, m_editModal->trimmedText());
    setShowEditModal(false);
}

void NotesContentModel::onDelete()
{
    if (!m_editModal || !m_noteToEdit)
        return;
    m_store->deleteNote(*m_editModal->note());
    setShowEditModal(false);
}
