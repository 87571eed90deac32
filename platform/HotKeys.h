#pragma once

#include <QObject>
#include <QString>
#include <optional>

// System-wide hot keys. Key codes and modifier masks are the stored values (positional
// key codes; command 0x100, shift 0x200, option 0x800, control 0x1000); each implementation
// translates them to its own system.
class HotKeys : public QObject {
    Q_OBJECT
public:
    struct Id {
        quint32 signature = 0;
        quint32 id = 0;
    };
    using Ref = quint64; // 0: none
    struct Result {
        qint32 status = 0; // 0: registered
        Ref ref = 0;
    };

    // Status of a combination this process already holds for another registration.
    static constexpr qint32 statusAlreadyRegistered = -9878;
    // Status of a key code with no key on this system.
    static constexpr qint32 statusNoSuchKey = -9870;

    using QObject::QObject;

    // Prepares delivery of hot-key presses; returns 0 or a status. Safe to call again.
    virtual qint32 installHandler() = 0;
    virtual void removeHandler() = 0;

    // Registers one combination; a combination held elsewhere is refused with its status and
    // leaves nothing behind.
    virtual Result registerHotKey(quint32 keyCode, quint32 modifiers, Id id) = 0;
    virtual void unregisterHotKey(Ref ref) = 0;

    // The name of the key at that position in the current layout ("G", "F5", "Return"), or empty.
    virtual QString keyLabel(quint32 keyCode) const = 0;
    // The stored key code of the key a key event names by its native scan code (the position the
    // user pressed), or none when that key has no stored code.
    virtual std::optional<quint32> keyCodeForNativeKey(quint32 nativeScanCode) const = 0;

Q_SIGNALS:
    // Once per press of a registered combination, after the key has been let go (while we hold
    // the keyboard, synthetic key presses would come back to us).
    void hotKeyPressed(HotKeys::Id id);
    // Registrations the system took away outside any call (the keyboard mapping changed and a
    // combination could not be taken again), once per change, with the first refusal's status.
    // Those refs are gone: nothing is delivered for them and unregistering them does nothing.
    void registrationsLost(const QList<HotKeys::Ref> &refs, qint32 status);
};
