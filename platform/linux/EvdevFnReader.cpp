/*
 * Finds input devices with an Fn key, watches them through socket notifiers and turns their events
 * into fnChanged signals. open() filters by the sysfs bitmap before opening a device, and each
 * notifier then leads to readDevice(), which drains the descriptor. The devices share one pressed
 * state, so a signal goes out only when that state changes. The notifier list is also the record
 * of open descriptors, which close() relies on.
 */
#include "EvdevFnReader.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <QSocketNotifier>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {
bool deviceHasFnKey(int fd)
{
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0)
        return false;
    return bits[KEY_FN / 8] & (1 << (KEY_FN % 8));
}
} // namespace

// KEY_FN is 464, so with 64-bit words it is bit 16 of the eighth word from the end; a bitmap with
// fewer words cannot contain it.
bool EvdevFnReader::hasFnKey(const QByteArray &capabilities)
{
    const QList<QByteArray> words = capabilities.trimmed().split(' ');
    constexpr int bitsPerWord = int(sizeof(long) * 8);
    const int index = KEY_FN / bitsPerWord; // counted from the last word
    if (index >= words.size())
        return false;
    bool ok = false;
    const qulonglong word = words.at(words.size() - 1 - index).toULongLong(&ok, 16);
    return ok && (word >> (KEY_FN % bitsPerWord)) & 1u;
}

EvdevFnReader::~EvdevFnReader()
{
    close();
}

// Calling it again drops the earlier devices first. A device that fails any step is skipped, so 0
// means none is watched.
int EvdevFnReader::open(const QString &devices, const QString &sysfs)
{
    close();
    const QStringList names = QDir(sysfs).entryList({QStringLiteral("event*")}, QDir::AllEntries | QDir::System);
    for (const QString &name : names) {
        QFile caps(sysfs + u'/' + name + QStringLiteral("/device/capabilities/key"));
        if (!caps.open(QIODevice::ReadOnly) || !hasFnKey(caps.readAll()))
            continue;
        const QByteArray path = QFile::encodeName(devices + u'/' + name);
        // Non-blocking, because readDevice() reads until nothing is left and would otherwise stall
        // the event loop.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The device stamps its events on the wall clock unless told otherwise.
        int clock = CLOCK_MONOTONIC;
        // Asks the opened device itself for the key too, as the sysfs answer was read separately
        // by name.
        if (!deviceHasFnKey(fd) || ioctl(fd, EVIOCSCLOCKID, &clock) < 0) {
            ::close(fd);
            continue;
        }
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { readDevice(fd); });
        m_notifiers << notifier;
    }
    return int(m_notifiers.size());
}

void EvdevFnReader::close()
{
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    for (QSocketNotifier *n : std::as_const(m_notifiers)) {
        const int fd = int(n->socket());
        delete n;
        ::close(fd);
    }
    m_notifiers.clear();
    m_down = false;
}

std::optional<bool> EvdevFnReader::fnState(quint16 type, quint16 code, qint32 value)
{
    // Auto-repeat arrives as value 2 and is rejected here.
    if (type != EV_KEY || code != KEY_FN || (value != 0 && value != 1))
        return std::nullopt;
    return value == 1;
}

void EvdevFnReader::readDevice(int fd)
{
    input_event events[32];
    for (;;) {
        const ssize_t n = ::read(fd, events, sizeof events);
        if (n <= 0) {
            // EAGAIN means the queue is drained and EINTR leaves the rest for the next activation.
            // Otherwise the notifier is disabled, since a dead descriptor would keep firing; the
            // descriptor stays open until close().
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The device went away (unplugged): stop watching it.
                for (QSocketNotifier *notifier : std::as_const(m_notifiers)) {
                    if (notifier->socket() == fd)
                        notifier->setEnabled(false);
                }
            }
            return;
        }
        for (size_t i = 0; i < size_t(n) / sizeof(input_event); ++i) {
            const auto down = fnState(events[i].type, events[i].code, events[i].value);
            if (down && *down != m_down) {
                m_down = *down;
                // The cast below wraps the time: 4294968 s is 4294968000 ms and is sent as 704.
                const quint64 ms = quint64(events[i].input_event_sec) * 1000 + quint64(events[i].input_event_usec) / 1000;
                Q_EMIT fnChanged(m_down, quint32(ms));
            }
        }
    }
}
