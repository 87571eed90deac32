#pragma once

#include "X11KeyboardInfo.h"
#include "platform/HotKeys.h"

#include <map>
#include <optional>

class QSocketNotifier;

// Hot keys as passive key grabs on the X root window, on a connection of our own. Each
// combination is grabbed with every NumLock/CapsLock variant; a grab refused by the server
// (another client holds it) undoes the variants already taken. Presses are reported when the key
// is let go; auto-repeat presses are ignored.
class X11HotKeys : public HotKeys {
    Q_OBJECT
public:
    using HotKeys::HotKeys;
    ~X11HotKeys() override;

    qint32 installHandler() override;
    void removeHandler() override { m_delivering = false; }
    Result registerHotKey(quint32 keyCode, quint32 modifiers, Id id) override;
    void unregisterHotKey(Ref ref) override;
    QString keyLabel(quint32 keyCode) const override;
    std::optional<quint32> keyCodeForNativeKey(quint32 nativeScanCode) const override;

Q_SIGNALS:
    // After the grabs have followed a keyboard-mapping notice.
    void keyboardMappingFollowed();

private:
    struct Grab {
        quint32 storedModifiers;
        quint8 keycode;
        quint16 xModifiers; // resolved with the mapping in force when grabbed
        Id id;
    };

    qint32 connectToServer();
    QList<quint16> lockVariants() const;
    qint32 grab(quint8 keycode, quint16 mods);
    void ungrab(quint8 keycode, quint16 mods);
    void readEvents();
    void mappingChanged();

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t *m_symbols = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    quint8 m_xkbEvent = 0;
    X11KeyboardInfo m_keyboard;
    bool m_delivering = false;
    std::map<Ref, Grab> m_grabs;
    Ref m_next = 1;
    struct Pressed {
        quint8 keycode;
        Ref ref;
    };
    std::optional<Pressed> m_pressed;
};
