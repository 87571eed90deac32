#pragma once

#include "CustomShortcutEditorModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QCoro/QCoroTask>

class Clock;
class CustomShortcutService;
class HotkeyService;
class HotKeys;
class ToastWindowController;

// The Prompts page: the store's prompts as cards, the "Add Prompt" button while fewer than ten are
// held, and the editor over the page. It keeps no prompts of its own.
class PromptsContentModel : public QObject {
    Q_OBJECT
    // One map per prompt, in the store's order: id, name, prompt, icon, color, badge ("" for none),
    // keyRefused (the badge's key could not be registered, so it never fires).
    Q_PROPERTY(QVariantList prompts READ promptRows NOTIFY promptsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY promptsChanged)
    // "loading", "empty" or "list".
    Q_PROPERTY(QString listState READ listState NOTIFY promptsChanged)
    Q_PROPERTY(bool showAddButton READ showAddButton NOTIFY promptsChanged)
    Q_PROPERTY(bool showEditor READ showEditor WRITE setShowEditor NOTIFY editorChanged)
    Q_PROPERTY(CustomShortcutEditorModel *editor READ editor NOTIFY editorChanged)
public:
    struct Environment {
        CustomShortcutService *store = nullptr;
        HotkeyService *hotkeys = nullptr; // badge labels, and the recorder's grabs
        HotKeys *keys = nullptr;
        Clock *clock = nullptr;
        ToastWindowController *toasts = nullptr;
    };
    explicit PromptsContentModel(Environment env, QObject *parent = nullptr);
    ~PromptsContentModel() override;

    QVariantList promptRows() const;
    bool isLoading() const;
    QString listState() const;
    bool showAddButton() const;
    // The badge of a prompt's hot key as the desktop names it, or "" when it has none.
    QString badge(const CustomShortcut &shortcut) const;
    // The prompt at this row of the list has a hot key that the desktop (or another action of ours) refused.
    bool keyRefused(int row, const CustomShortcut &shortcut) const;

    bool showEditor() const { return m_showEditor; }
    // Only closing has an effect: the buttons and the cards open the editor.
    void setShowEditor(bool show);
    // The editor's model stays after closing (its card fades out with it) until the next opening.
    CustomShortcutEditorModel *editor() const { return m_editor; }

    // Each time the page comes into view: the store fetches again.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void openNewPrompt();
    Q_INVOKABLE void openPrompt(int row);

Q_SIGNALS:
    void promptsChanged();
    void editorChanged();

private:
    void openEditor(std::optional<CustomShortcut> editing);
    void editorDismissed(CustomShortcutEditorModel *editor);
    void editorDeleteRequested(CustomShortcutEditorModel *editor);
    QCoro::Task<void> deletePrompt(CustomShortcut shortcut);

    Environment m_env;
    QPointer<CustomShortcutEditorModel> m_editor;
    bool m_showEditor = false;
};
