/*
 * Feeds the prompts page: it turns the store's list into rows for the view and opens, replaces and
 * closes the prompt editor. It keeps no copy of the prompts; changes in the store or in the
 * refused hot keys are passed on as promptsChanged, and the rows are built afresh when read. The
 * editor only signals that it saved or that a deletion was confirmed, and the handlers here act on
 * it only while that editor is the open one.
 */
#include "PromptsContentModel.h"

#include "CustomShortcutService.h"
#include "input/HotkeyService.h"
#include "platform/Log.h"
#include "ui/ToastWindowController.h"

PromptsContentModel::PromptsContentModel(Environment env, QObject *parent) : QObject(parent), m_env(env)
{
    connect(m_env.store, &CustomShortcutService::shortcutsChanged, this, &PromptsContentModel::promptsChanged);
    connect(m_env.store, &CustomShortcutService::isLoadingChanged, this, &PromptsContentModel::promptsChanged);
    if (m_env.hotkeys)
        connect(m_env.hotkeys, &HotkeyService::refusalsChanged, this, &PromptsContentModel::promptsChanged);
}

PromptsContentModel::~PromptsContentModel() = default;

QString PromptsContentModel::badge(const CustomShortcut &shortcut) const
{
    if (!shortcut.hasHotkey())
        return {};
    // A hot key without stored modifiers counts as having none, 0. keyRefused() builds the
    // combination the same way, so the badge and the refusal speak of the same keys.
    const KeyboardShortcut keys{*shortcut.keyCode, shortcut.keyModifiers.value_or(0)};
    return m_env.hotkeys ? m_env.hotkeys->label(keys) : keys.displayString();
}

bool PromptsContentModel::keyRefused(int row, const CustomShortcut &shortcut) const
{
    // The app model registers the first ten prompts, each on the slot of its place in the list.
    if (!m_env.hotkeys || !shortcut.hasHotkey() || row < 0 || row >= 10)
        return false;
    const std::optional<KeyboardShortcut> refused = m_env.hotkeys->refusedShortcut(Hotkey::customSlot(row));
    // The slot alone is not enough: after an edit or a deletion its refusal may still concern an
    // earlier combination, so the keys must match too.
    return refused && *refused == KeyboardShortcut{*shortcut.keyCode, shortcut.keyModifiers.value_or(0)};
}

QVariantList PromptsContentModel::promptRows() const
{
    QVariantList out;
    const QList<CustomShortcut> list = m_env.store->shortcuts();
    // The position in this list is the row that openPrompt() takes and that picks the hot key
    // slot, so the order must stay the store's.
    for (int row = 0; row < list.size(); ++row) {
        const CustomShortcut &s = list.at(row);
        out << QVariantMap{{QStringLiteral("id"), s.id.toString(QUuid::WithoutBraces)},
                           {QStringLiteral("name"), s.name},
                           {QStringLiteral("prompt"), s.prompt},
                           {QStringLiteral("icon"), s.icon},
                           {QStringLiteral("color"), colorForName(s.color)},
                           {QStringLiteral("badge"), badge(s)},
                           {QStringLiteral("keyRefused"), keyRefused(row, s)}};
    }
    return out;
}

bool PromptsContentModel::isLoading() const
{
    return m_env.store->isLoading();
}

QString PromptsContentModel::listState() const
{
    // Loading comes first, so a refetch shows "loading" even while prompts are held.
    if (isLoading())
        return QStringLiteral("loading");
    return m_env.store->shortcuts().isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

bool PromptsContentModel::showAddButton() const
{
    return m_env.store->count() < CustomShortcut::maxPerUser;
}

void PromptsContentModel::appeared()
{
    // The task is not awaited: it starts at once, does not throw, and its outcome arrives through
    // the store's signals.
    m_env.store->fetchShortcuts();
}

void PromptsContentModel::setShowEditor(bool show)
{
    // The view can only close the editor through this setter; opening needs an editor object and
    // goes through openEditor().
    if (show || !m_showEditor)
        return;
    m_showEditor = false;
    // The recorder must not go on capturing keys behind a closed editor. The editor object itself
    // stays until the next one replaces it, so a closing view can still read it.
    if (m_editor)
        m_editor->recorder()->stopRecording();
    Q_EMIT editorChanged();
}

void PromptsContentModel::openNewPrompt()
{
    openEditor(std::nullopt);
}

void PromptsContentModel::openPrompt(int row)
{
    const QList<CustomShortcut> list = m_env.store->shortcuts();
    // The list may have shrunk since the view drew its rows, so a row outside it is ignored.
    if (row < 0 || row >= list.size())
        return;
    openEditor(list.at(row));
}

void PromptsContentModel::openEditor(std::optional<CustomShortcut> editing)
{
    // A fresh editor each time: nothing typed before survives. The old one goes once the view has
    // let go of it.
    QPointer<CustomShortcutEditorModel> previous = m_editor;
    const bool hasDelete = editing.has_value();
    auto *editor = new CustomShortcutEditorModel(m_env.store, std::move(editing), hasDelete, m_env.hotkeys, m_env.keys,
                                                 m_env.clock, this);
    // Each connection carries its own editor, which lets the handlers tell a late signal of a
    // replaced editor from one of the current editor.
    connect(editor, &CustomShortcutEditorModel::dismissRequested, this, [this, editor] { editorDismissed(editor); });
    connect(editor, &CustomShortcutEditorModel::deleteRequested, this, [this, editor] { editorDeleteRequested(editor); });
    m_editor = editor;
    m_showEditor = true;
    Q_EMIT editorChanged();
    if (previous) {
        previous->recorder()->stopRecording();
        previous->deleteLater();
    }
}

void PromptsContentModel::editorDismissed(CustomShortcutEditorModel *editor)
{
    // A save that ends after its editor was closed must not close the next one.
    if (editor != m_editor || !m_showEditor)
        return;
    setShowEditor(false);
}

void PromptsContentModel::editorDeleteRequested(CustomShortcutEditorModel *editor)
{
    if (editor != m_editor || !m_showEditor)
        return;
    // A new prompt has nothing stored to delete, so only the editor closes. Otherwise the deletion
    // is started and the editor closes without waiting for its outcome.
    if (const std::optional<CustomShortcut> shortcut = editor->editingShortcut())
        deletePrompt(*shortcut);
    setShowEditor(false);
}

QCoro::Task<void> PromptsContentModel::deletePrompt(CustomShortcut shortcut)
{
    // The store and the toasts outlive the page: the deletion finishes after the page is gone.
    CustomShortcutService *store = m_env.store;
    ToastWindowController *toasts = m_env.toasts;
    try {
        // Success needs no step here: the store drops the prompt from its list and its signal
        // refreshes the rows. On failure the prompt is still listed, so the toast is all that is
        // needed.
        co_await store->deleteShortcut(shortcut);
    } catch (const std::exception &e) {
        qCWarning(lcGeneral, "Failed to delete custom shortcut: %s", logDescriptionOf(e).constData());
        if (toasts)
            toasts->show(errorDescriptionOf(e), ToastType::error);
    }
}
