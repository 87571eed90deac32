#pragma once

#include "KeyboardShortcut.h"
#include "ShortcutKeyCapture.h"

#include <QObject>
#include <QStringList>

// The click-to-record field: a click arms it, the next press with Ctrl or Super becomes the
// shortcut, Escape gives up. It only records: the embedder decides what the shortcut applies to.
class ShortcutRecorderModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool hasShortcut READ hasShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QStringList keyCaps READ keyCaps NOTIFY shortcutChanged)
public:
    ShortcutRecorderModel(HotkeyService *grabs, HotKeys *keys, QObject *parent = nullptr);

    KeyboardShortcut shortcut() const { return m_shortcut; }
    void setShortcut(const KeyboardShortcut &shortcut);
    bool hasShortcut() const { return m_shortcut.keyCode != 0 || m_shortcut.modifiers != 0; }
    QStringList keyCaps() const;
    bool isRecording() const { return m_capture.isArmed(); }

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();

Q_SIGNALS:
    void shortcutChanged();
    void isRecordingChanged();
    // A newly recorded shortcut (Escape and leaving the view record nothing).
    void shortcutRecorded(const KeyboardShortcut &shortcut);

private:
    HotkeyService *m_grabs;
    ShortcutKeyCapture m_capture;
    KeyboardShortcut m_shortcut;
};
