#pragma once

#include "KeyboardShortcut.h"

#include <QObject>
#include <QPointer>

class HotkeyService;
class HotKeys;
class QKeyEvent;
class QWindow;

// Listens for the next shortcut typed anywhere in this application. While armed it swallows every
// key press, and our own global grabs are suspended, or the combination would run its action
// instead of reaching us. A desktop's own grab can still keep a combination from us.
class ShortcutKeyCapture : public QObject {
    Q_OBJECT
public:
    struct Result {
        enum Kind { ignored, cancelled, invalid, recorded } kind = ignored;
        KeyboardShortcut shortcut;
    };

    // What one key press means: Escape cancels whatever the modifiers; a press without Ctrl or
    // Super is invalid; a modifier alone, or a key without a stored code, is ignored. Only Ctrl,
    // Super, Alt and Shift reach the mask (Caps Lock, Num Lock and keypad are dropped).
    static Result interpret(const QKeyEvent &event, const HotKeys &keys);

    // Either service may be null (no grabs to suspend; no keys to map, so nothing records).
    ShortcutKeyCapture(HotkeyService *grabs, HotKeys *keys, QObject *parent = nullptr);
    ~ShortcutKeyCapture() override;

    bool isArmed() const { return m_armed; }
    // Arms for the window that has the focus now: when that window loses the focus or hides, the
    // capture gives up as Escape would (our grabs would otherwise stay off while the user types
    // elsewhere).
    void arm();
    void disarm();

    // One key press while armed; returns whether it was consumed (always, while armed).
    bool handleKeyPress(const QKeyEvent &event);

Q_SIGNALS:
    void recorded(const KeyboardShortcut &shortcut);
    void cancelled();
    void rejected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void leave();

    HotkeyService *m_grabs;
    HotKeys *m_keys;
    bool m_armed = false;
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_focusWatch;
    QMetaObject::Connection m_visibilityWatch;
};
