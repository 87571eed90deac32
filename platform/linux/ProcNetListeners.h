#pragma once

#include "platform/LocalListeners.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <optional>

// LocalListeners from the kernel's socket tables (/proc/net/tcp and tcp6 of our network namespace),
// which give the owner uid of every socket, listening or connected. Read afresh at every question: a
// port changes hands without notice (our server stops, another user's takes the port). A read walks
// the kernel's whole connection hash, some milliseconds on a machine with much memory. A table that
// cannot be read, or a row that cannot be understood, is "unknown".
class ProcNetListeners final : public LocalListeners {
public:
    // procNet: where the tables are (tests point it at a copy); selfUid -1: this process's user.
    explicit ProcNetListeners(QString procNet = QStringLiteral("/proc/net"), qint64 selfUid = -1);

    Answer ownerOf(const QString &host, quint16 port) override;
    Answer ownerOfConnection(const QString &localAddress, quint16 localPort, const QString &peerAddress,
                             quint16 peerPort) override;

    struct Socket {
        std::array<quint8, 16> address{}; // IPv4 as ::ffff:a.b.c.d
        quint16 port = 0;
        qint64 uid = -1;
        bool v6 = false; // from tcp6
        // The other end, for a connection.
        std::array<quint8, 16> remoteAddress{};
        quint16 remotePort = 0;
        int state = 0; // the kernel's TCP state: 1 established, 6 time-wait, 10 listening, ...
    };
    // The listening sockets of one table; none when a row cannot be read.
    static std::optional<QList<Socket>> parse(const QByteArray &table, bool v6);
    // Every socket of one table, connections included; none when a row cannot be read.
    static std::optional<QList<Socket>> parseAll(const QByteArray &table, bool v6);

private:
    // One table, every socket (tcp6 may be missing: a kernel without IPv6); none when unreadable.
    std::optional<QList<Socket>> readTable(bool v6) const;
    // Both tables; none when one cannot be read.
    std::optional<QList<Socket>> readTables() const;

    QString m_procNet;
    qint64 m_self;
};
