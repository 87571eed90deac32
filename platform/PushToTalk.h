#pragma once

#include <QObject>
#include <QString>

// The hold-to-talk key, watched anywhere in the system without taking it from other programs.
// Reports the key's state together with the other modifiers, each time one of them changes, with
// the time of the key event that changed them: milliseconds on the event source's clock (the X
// server's, which wraps at 2^32), so only differences of these times mean anything. Holds are timed
// from them, never from when a report is handled, which may be much later.
class PushToTalk : public QObject {
    Q_OBJECT
public:
    enum Flag : quint64 {
        talkKey = 0x800000,
        shift = 0x20000,
        control = 0x40000, // Super on Linux
        option = 0x80000,  // Alt
        command = 0x100000, // Ctrl
    };
    static constexpr quint64 otherModifiers = shift | control | option | command;

    using QObject::QObject;

    // Starts watching; false when the system offers no way to (the reason is logged).
    virtual bool start() = 0;
    virtual void stop() = 0;
    // The name of the key to hold, as the desktop names it ("Fn", "Right Ctrl"); empty when none.
    virtual QString keyLabel() const { return {}; }

Q_SIGNALS:
    void flagsChanged(quint64 flags, quint32 timeMs);
};
