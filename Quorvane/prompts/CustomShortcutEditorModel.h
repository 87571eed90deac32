#pragma once

#include "CustomShortcut.h"
#include "input/ShortcutRecorderModel.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QCoro/QCoroTask>

class Clock;
class CustomShortcutService;

// The prompt editor: a three-step wizard for a new prompt (name and icon, the instruction, the hot
// key) or one form for an existing one. It writes through the store only; a deletion is only
// confirmed here and handed to the page (deleteRequested). Every prompt it saves has a hot key.
class CustomShortcutEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool hasDelete READ hasDelete CONSTANT)
    Q_PROPERTY(QStringList iconChoices READ iconChoices CONSTANT)
    Q_PROPERTY(ShortcutRecorderModel *recorder READ recorder CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
    Q_PROPERTY(QString selectedIcon READ selectedIcon WRITE setSelectedIcon NOTIFY changed)
    Q_PROPERTY(QString selectedColor READ selectedColor NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(int currentStep READ currentStep NOTIFY changed)
    Q_PROPERTY(int nameCount READ nameCount NOTIFY changed)
    Q_PROPERTY(int promptCount READ promptCount NOTIFY changed)
    // "red", "orange" or "gray".
    Q_PROPERTY(QString nameCounterTone READ nameCounterTone NOTIFY changed)
    Q_PROPERTY(QString promptCounterTone READ promptCounterTone NOTIFY changed)
    Q_PROPERTY(bool showPromptHint READ showPromptHint NOTIFY changed)
    Q_PROPERTY(bool isNameValid READ isNameValid NOTIFY changed)
    Q_PROPERTY(bool isPromptValid READ isPromptValid NOTIFY changed)
    Q_PROPERTY(bool hasShortcut READ hasShortcut NOTIFY changed)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(bool showError READ showError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY changed)
public:
    enum class EditorStep { nameIcon = 0, prompt = 1, shortcut = 2 };
    Q_ENUM(EditorStep)
    static QStringList offeredIcons();

    // editing: none for a new prompt. hasDelete: the page takes deletions (existing prompts only).
    CustomShortcutEditorModel(CustomShortcutService *store, std::optional<CustomShortcut> editing, bool hasDelete,
                              HotkeyService *grabs, HotKeys *keys, Clock *clock, QObject *parent = nullptr);
    ~CustomShortcutEditorModel() override;

    bool isNew() const { return !m_editing; }
    QString title() const;
    bool hasDelete() const { return m_hasDelete; }
    QStringList iconChoices() const { return offeredIcons(); }
    ShortcutRecorderModel *recorder() const { return m_recorder; }
    std::optional<CustomShortcut> editingShortcut() const { return m_editing; }

    QString name() const { return m_name; }
    // Longer texts are cut to the limit at once, typed or pasted.
    void setName(const QString &name);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    QString selectedIcon() const { return m_selectedIcon; }
    void setSelectedIcon(const QString &icon);
    QString selectedColor() const { return m_selectedColor; }
    QColor color() const;
    KeyboardShortcut keyboardShortcut() const { return m_recorder->shortcut(); }
    void setKeyboardShortcut(const KeyboardShortcut &shortcut) { m_recorder->setShortcut(shortcut); }
    int currentStep() const { return m_step; }

    int nameCount() const;
    int promptCount() const;
    QString nameCounterTone() const;
    QString promptCounterTone() const;
    bool showPromptHint() const;
    bool isNameValid() const;
    bool isPromptValid() const;
    bool hasShortcut() const { return keyboardShortcut().keyCode != 0; }
    bool hasChanges() const;
    bool canSave() const;
    bool canCreate() const { return hasShortcut() && !m_isSaving; }
    bool isSaving() const { return m_isSaving; }
    bool showError() const { return m_showError; }
    QString errorMessage() const { return m_errorMessage; }
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    QString deleteTitle() const;

    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    // Create or Save: one save at a time; a failure shows the alert and keeps every input. A hot key
    // that a built-in action or another prompt already has is refused the same way, before the store.
    Q_INVOKABLE void save();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();

Q_SIGNALS:
    void changed();
    // A save succeeded: the page closes the editor.
    void dismissRequested();
    // The user confirmed the deletion: the page deletes and closes the editor.
    void deleteRequested();

private:
    // The built-in action or other prompt that already has this combination, or "" when it is free.
    QString heldBy(const KeyboardShortcut &shortcut) const;
    QCoro::Task<void> runSave();

    CustomShortcutService *m_store;
    std::optional<CustomShortcut> m_editing;
    bool m_hasDelete;
    HotkeyService *m_grabs;
    Clock *m_clock;
    ShortcutRecorderModel *m_recorder;
    QString m_name;
    QString m_prompt;
    QString m_selectedIcon = QStringLiteral("sparkles");
    QString m_selectedColor = QStringLiteral("purple");
    int m_step = int(EditorStep::nameIcon);
    bool m_isSaving = false;
    bool m_showError = false;
    QString m_errorMessage;
    bool m_showDeleteConfirmation = false;
};
