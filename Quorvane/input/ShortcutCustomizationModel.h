/*
 * Holds what the shortcut dialog shows: a fixed action, an optional new choice, a warning flag and
 * the key capture. The changing properties are computed from these on each read and share one
 * notify signal. Code that alters the choice, the flag or the armed state must therefore emit
 * changed() afterwards, or bindings keep their old values.
 */
#pragma once

#include "KeyboardShortcut.h"
#include "ShortcutKeyCapture.h"

#include <QObject>
#include <QStringList>
#include <optional>

// The modal that changes one action's shortcut. It stores and registers nothing: Save hands the
// recorded shortcut to saveRequested and then asks to be dismissed; Cancel only dismisses.
class ShortcutCustomizationModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QStringList currentCaps READ currentCaps CONSTANT)
    Q_PROPERTY(bool hasNewShortcut READ hasNewShortcut NOTIFY changed)
    Q_PROPERTY(QStringList newCaps READ newCaps NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(bool showInvalidWarning READ showInvalidWarning NOTIFY changed)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY changed)
    Q_PROPERTY(bool resetDimmed READ resetDimmed NOTIFY changed)
public:
    // Copied in at construction and not altered later, which is why the properties read from it
    // can be CONSTANT.
    struct Action {
        QString title, subtitle, icon;
        KeyboardShortcut currentShortcut, defaultShortcut;
    };

    // Both services may be null: without grabs the caps fall back to stored symbols, and without
    // keys no press gets recorded.
    ShortcutCustomizationModel(const Action &action, HotkeyService *grabs, HotKeys *keys, QObject *parent = nullptr);
    ~ShortcutCustomizationModel() override;

    QString title() const { return m_action.title; }
    QString subtitle() const { return m_action.subtitle; }
    QString icon() const { return m_action.icon; }
    KeyboardShortcut currentShortcut() const { return m_action.currentShortcut; }
    KeyboardShortcut defaultShortcut() const { return m_action.defaultShortcut; }
    std::optional<KeyboardShortcut> newShortcut() const { return m_newShortcut; }
    bool hasNewShortcut() const { return m_newShortcut.has_value(); }
    QStringList currentCaps() const;
    QStringList newCaps() const;
    bool isRecording() const { return m_capture.isArmed(); }
    bool showInvalidWarning() const { return m_showInvalidWarning; }
    // Recording the combination already in use counts as no change, although hasNewShortcut is
    // then true.
    bool hasChanges() const { return m_newShortcut && *m_newShortcut != m_action.currentShortcut; }
    // True only while nothing is chosen and the action already has its default. Once a reset puts
    // the default in as the new choice, this turns false.
    bool resetDimmed() const { return !m_newShortcut && m_action.currentShortcut == m_action.defaultShortcut; }

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void resetToDefault();
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

    // The key the recorder is listening for goes through here (tests call it directly).
    bool handleKeyPress(const QKeyEvent &event) { return m_capture.handleKeyPress(event); }

Q_SIGNALS:
    void changed();
    // Emitted before dismissRequested, so the receiver gets the shortcut while the dialog is still
    // up.
    void saveRequested(const KeyboardShortcut &shortcut);
    void dismissRequested();

private:
    QStringList caps(const KeyboardShortcut &shortcut) const;

    Action m_action;
    // Not owned. It must outlive the model, because disarming in the destructor may call it to
    // resume the grabs.
    HotkeyService *m_grabs;
    ShortcutKeyCapture m_capture;
    // Empty until a key is recorded or the default is chosen; save() does nothing while it is
    // empty.
    std::optional<KeyboardShortcut> m_newShortcut;
    bool m_showInvalidWarning = false;
};
