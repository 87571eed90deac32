#pragma once

#include <QList>
#include <QObject>
#include <optional>

class QSocketNotifier;

// Reads the Fn key straight from the input devices that have one (most laptops' Fn never reaches
// X). Opens only devices that report KEY_FN, looks at no other key and logs no key. Reading input
// devices needs membership of the "input" group or a uaccess rule, so this is opt-in. Events are
// timed on the monotonic clock, in milliseconds wrapping at 2^32: the X server's time on Linux.
class EvdevFnReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EvdevFnReader() override;

    // Opens every readable device whose capabilities (from sysfs, without opening the device)
    // list an Fn key; returns how many.
    int open(const QString &devices = QStringLiteral("/dev/input"),
             const QString &sysfs = QStringLiteral("/sys/class/input"));
    void close();

    // One input event: the Fn key's new state, or none when the event is not an Fn press or
    // release (auto-repeat included).
    static std::optional<bool> fnState(quint16 type, quint16 code, qint32 value);
    // A device's key capability bitmap as sysfs prints it (hex words, most significant first,
    // each as wide as a long): whether it has KEY_FN.
    static bool hasFnKey(const QByteArray &capabilities);

Q_SIGNALS:
    void fnChanged(bool down, quint32 timeMs);

private:
    void readDevice(int fd);

    QList<QSocketNotifier *> m_notifiers;
    bool m_down = false;
};
