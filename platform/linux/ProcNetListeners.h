#pragma once

#include "platform/LocalListeners.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <optional>

// LocalListeners from the kernel's socket tables (/proc/net/tcp and tcp6 of our network namespace),
// which give the owner uid of every listening socket. Read afresh at every question: a port changes
// hands without notice (our server stops, another user's takes the port), and a read costs less than
// a millisecond. A table that cannot be read, or a row that cannot be understood, is "unknown".
class ProcNetListeners final : public LocalListeners {
public:
    // procNet: where the tables are (tests point it at a copy); selfUid -1: this process's user.
    explicit ProcNetListeners(QString procNet = QStringLiteral("/proc/net"), qint64 selfUid = -1);

    Answer ownerOf(const QString &host, quint16 port) override;

    struct Socket {
        std::array<quint8, 16> address{}; // IPv4 as ::ffff:a.b.c.d
        quint16 port = 0;
        qint64 uid = -1;
        bool v6 = false; // from tcp6
    };
    // The listening sockets of one table; none when a row cannot be read.
    static std::optional<QList<Socket>> parse(const QByteArray &table, bool v6);

private:
    QString m_procNet;
    qint64 m_self;
};
