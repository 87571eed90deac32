/*
 * Holds the draft of a custom prompt while it is created or edited, and saves it through the
 * store. Setters change the draft and emit changed; the validity checks then decide whether the
 * user may step forward or save. The shortcut lives in a recorder child whose signal is passed on
 * as changed. A save first looks for another holder of the combination, then runs as a coroutine
 * that ends in either an error message or a request to close. Deletion is only requested here,
 * after a confirmation.
 */
#include "CustomShortcutEditorModel.h"

#include "CustomShortcutService.h"
#include "input/HotkeyService.h"
#include "input/ShortcutsContentModel.h"
#include "platform/Clock.h"
#include "platform/TextCount.h"

#include <QPointer>

QStringList CustomShortcutEditorModel::offeredIcons()
{
    return {QStringLiteral("sparkles"), QStringLiteral("text.bubble"), QStringLiteral("doc.text"),
            QStringLiteral("pencil"), QStringLiteral("wand.and.stars"), QStringLiteral("lightbulb"),
            QStringLiteral("list.bullet"), QStringLiteral("arrow.triangle.2.circlepath")};
}

// Without a row to edit, the model starts as a new prompt. With one, the fields are copied as
// stored, without the length cut that the setters apply.
CustomShortcutEditorModel::CustomShortcutEditorModel(CustomShortcutService *store, std::optional<CustomShortcut> editing,
                                                     bool hasDelete, HotkeyService *grabs, HotKeys *keys, Clock *clock,
                                                     QObject *parent)
    : QObject(parent), m_store(store), m_editing(std::move(editing)), m_hasDelete(hasDelete), m_grabs(grabs), m_clock(clock),
      m_recorder(new ShortcutRecorderModel(grabs, keys, this))
{
    connect(m_recorder, &ShortcutRecorderModel::shortcutChanged, this, &CustomShortcutEditorModel::changed);
    if (m_editing) {
        m_name = m_editing->name;
        m_prompt = m_editing->prompt;
        m_selectedIcon = m_editing->icon;
        m_selectedColor = m_editing->color;
        // A row without a hot key opens with none recorded.
        if (m_editing->hasHotkey())
            m_recorder->setShortcut(KeyboardShortcut{*m_editing->keyCode, m_editing->keyModifiers.value_or(0)});
    }
}

// Recording is ended explicitly while the model is still whole; the recorder itself is a child and
// is destroyed later by QObject.
CustomShortcutEditorModel::~CustomShortcutEditorModel()
{
    m_recorder->stopRecording();
}

QString CustomShortcutEditorModel::title() const
{
    return isNew() ? QStringLiteral("Create Custom Prompt") : QStringLiteral("Edit Prompt");
}

// Cuts to the limit before comparing, so typing past 20 characters leaves the name unchanged and
// emits nothing.
void CustomShortcutEditorModel::setName(const QString &name)
{
    const QString cut = leadingCharacters(name, CustomShortcut::maxNameLength);
    if (cut == m_name)
        return;
    m_name = cut;
    Q_EMIT changed();
}

void CustomShortcutEditorModel::setPrompt(const QString &prompt)
{
    const QString cut = leadingCharacters(prompt, CustomShortcut::maxPromptLength);
    if (cut == m_prompt)
        return;
    m_prompt = cut;
    Q_EMIT changed();
}

void CustomShortcutEditorModel::setSelectedIcon(const QString &icon)
{
    if (icon == m_selectedIcon)
        return;
    m_selectedIcon = icon;
    Q_EMIT changed();
}

QColor CustomShortcutEditorModel::color() const
{
    return colorForName(m_selectedColor);
}

int CustomShortcutEditorModel::nameCount() const
{
    return countCharacters(m_name);
}

int CustomShortcutEditorModel::promptCount() const
{
    return countCharacters(m_prompt);
}

// The setter keeps typed names within the limit, so red is for a stored name that was loaded
// longer than that.
QString CustomShortcutEditorModel::nameCounterTone() const
{
    return nameCount() > CustomShortcut::maxNameLength ? QStringLiteral("red") : QStringLiteral("gray");
}

QString CustomShortcutEditorModel::promptCounterTone() const
{
    const int n = promptCount();
    if (n > CustomShortcut::maxPromptLength)
        return QStringLiteral("red");
    return showPromptHint() ? QStringLiteral("orange") : QStringLiteral("gray");
}

// Covers a prompt that has been started but is too short. An empty one gets no hint, though it is
// just as invalid: 0 is gray, 1 to 9 orange, and from 10 on gray again.
bool CustomShortcutEditorModel::showPromptHint() const
{
    const int n = promptCount();
    return n >= 1 && n <= 9;
}

// Trimmed because the save trims too; a name of spaces alone would be stored empty.
bool CustomShortcutEditorModel::isNameValid() const
{
    return !m_name.trimmed().isEmpty();
}

// Counts the prompt untrimmed, which is also how it is saved. The lower bound has to stay one
// above the hint's upper bound, or some lengths would be refused without a hint.
bool CustomShortcutEditorModel::isPromptValid() const
{
    const int n = promptCount();
    return n >= 10 && n <= CustomShortcut::maxPromptLength;
}

// Compares what a save would write, hence the trimmed name: adding a trailing space to "Reply" is
// no change. An absent key code or mask counts as 0, so a row without a hot key doesn't look
// edited when opened.
bool CustomShortcutEditorModel::hasChanges() const
{
    if (!m_editing)
        return true;
    const KeyboardShortcut s = keyboardShortcut();
    return m_name.trimmed() != m_editing->name || m_prompt != m_editing->prompt || m_selectedIcon != m_editing->icon
        || m_selectedColor != m_editing->color || s.keyCode != m_editing->keyCode.value_or(0)
        || s.modifiers != m_editing->keyModifiers.value_or(0);
}

bool CustomShortcutEditorModel::canSave() const
{
    return isNameValid() && isPromptValid() && hasShortcut() && (isNew() || hasChanges());
}

QString CustomShortcutEditorModel::deleteTitle() const
{
    return QStringLiteral("Delete \"%1\"?").arg(m_name);
}

// Each step has to be valid before it can be left, and the shortcut step has no successor, so
// m_step can't run past it.
void CustomShortcutEditorModel::next()
{
    const auto step = EditorStep(m_step);
    if ((step == EditorStep::nameIcon && !isNameValid()) || (step == EditorStep::prompt && !isPromptValid())
        || step == EditorStep::shortcut)
        return;
    ++m_step;
    Q_EMIT changed();
}

void CustomShortcutEditorModel::back()
{
    if (EditorStep(m_step) == EditorStep::nameIcon)
        return;
    --m_step;
    Q_EMIT changed();
}

// Checks again whether saving is allowed, so a call that arrives at the wrong moment does nothing.
// An edit is also refused while an earlier save is still running.
void CustomShortcutEditorModel::save()
{
    const bool allowed = isNew() ? canCreate() : canSave() && !m_isSaving;
    if (!allowed)
        return;
    // Two slots cannot grab one combination: saved anyway, this prompt's hot key would never fire.
    if (const QString owner = heldBy(keyboardShortcut()); !owner.isEmpty()) {
        m_errorMessage = QStringLiteral("This shortcut is already used by %1.").arg(owner);
        m_showError = true;
        Q_EMIT changed();
        return;
    }
    runSave();
}

// Returns the display name of whoever holds the combination, or an empty string if it is free.
// Built-in slots are asked first and are skipped when there is no hot-key service.
QString CustomShortcutEditorModel::heldBy(const KeyboardShortcut &shortcut) const
{
    if (m_grabs) {
        for (HotkeyType slot : Hotkey::builtInTypes()) {
            if (m_grabs->shortcut(slot) == shortcut)
                return ShortcutsContentModel::cardTitle(slot);
        }
    }
    for (const CustomShortcut &other : m_store->shortcuts()) {
        // The prompt being edited is still in the store with its old keys; without this skip,
        // saving only a new name would report a conflict with itself.
        if (m_editing && other.id == m_editing->id)
            continue;
        if (other.hasHotkey() && KeyboardShortcut{*other.keyCode, other.keyModifiers.value_or(0)} == shortcut)
            return other.name;
    }
    return {};
}

// Sets the saving flag before its first wait, then works from copies held in the frame, because
// the editor may be closed before the store answers. Members are touched again only after the
// check on self.
QCoro::Task<void> CustomShortcutEditorModel::runSave()
{
    QPointer<CustomShortcutEditorModel> self(this);
    CustomShortcutService *store = m_store;
    m_isSaving = true;
    Q_EMIT changed();
    const QString name = m_name.trimmed();
    const KeyboardShortcut keys = keyboardShortcut();
    std::optional<QString> failure;
    try {
        if (!m_editing) {
            const QString promptText = m_prompt;
            const QString icon = m_selectedIcon;
            const QString colorName = m_selectedColor;
            const std::optional<quint32> keyCode = keys.keyCode;
            const std::optional<quint32> modifiers = keys.modifiers;
            co_await store->createShortcut(name, promptText, icon, colorName, keyCode, modifiers);
        } else {
            // Starts from the stored row, so the id, creation time and usage data carry over and
            // only the edited fields and updatedAt change.
            CustomShortcut edited = *m_editing;
            edited.name = name;
            edited.prompt = m_prompt;
            edited.icon = m_selectedIcon;
            edited.color = m_selectedColor;
            edited.keyCode = keys.keyCode;
            edited.keyModifiers = keys.modifiers;
            edited.updatedAt = m_clock->now();
            co_await store->updateShortcut(edited);
        }
    } catch (const std::exception &e) {
        // The text is kept in a local because the model may be gone; it becomes the error message
        // only after the check below.
        failure = errorDescriptionOf(e);
    }
    // The save outlives a closed editor; nothing is left to update then.
    if (!self)
        co_return;
    m_isSaving = false;
    // A failure keeps the editor open with the draft intact, so the user can try again; only
    // success asks for it to close.
    if (failure) {
        m_errorMessage = *failure;
        m_showError = true;
        Q_EMIT changed();
        co_return;
    }
    Q_EMIT changed();
    Q_EMIT dismissRequested();
}

void CustomShortcutEditorModel::dismissError()
{
    if (!m_showError)
        return;
    m_showError = false;
    Q_EMIT changed();
}

// Does nothing where deletion isn't offered, which also keeps confirmDelete from ever emitting,
// since that needs an open confirmation.
void CustomShortcutEditorModel::requestDelete()
{
    if (!m_hasDelete || m_showDeleteConfirmation)
        return;
    m_showDeleteConfirmation = true;
    Q_EMIT changed();
}

void CustomShortcutEditorModel::cancelDelete()
{
    if (!m_showDeleteConfirmation)
        return;
    m_showDeleteConfirmation = false;
    Q_EMIT changed();
}

// Closes the confirmation before emitting, so a second call finds it closed and deleteRequested
// goes out once per confirmation. The deletion itself is left to the receiver.
void CustomShortcutEditorModel::confirmDelete()
{
    if (!m_showDeleteConfirmation)
        return;
    m_showDeleteConfirmation = false;
    Q_EMIT changed();
    Q_EMIT deleteRequested();
}
