#include "ProcNetListeners.h"

#include <QFile>

#include <arpa/inet.h>
#include <cstring>
#include <unistd.h>

namespace {

using Address = std::array<quint8, 16>;

Address mappedV4(const quint8 *four)
{
    Address a{};
    a[10] = a[11] = 0xff;
    std::memcpy(a.data() + 12, four, 4);
    return a;
}

bool isMappedV4(const Address &a)
{
    static const quint8 prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.data(), prefix, 12) == 0;
}

// The kernel prints each 32-bit word of the address as a number in the host's byte order.
bool hexWords(const QByteArray &hex, quint8 *out, int words)
{
    if (hex.size() != words * 8)
        return false;
    for (int i = 0; i < words; ++i) {
        bool ok = false;
        const quint32 word = hex.mid(i * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(out + 4 * i, &word, 4);
    }
    return true;
}

// Where a connection to host could arrive: the loopback addresses it stands for.
QList<Address> targetsOf(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        const quint8 v4[4] = {127, 0, 0, 1};
        Address v6{};
        v6[15] = 1;
        return {mappedV4(v4), v6};
    }
    const QByteArray text = host.toLatin1();
    quint8 v4[4];
    if (::inet_pton(AF_INET, text.constData(), v4) == 1)
        return v4[0] == 127 ? QList<Address>{mappedV4(v4)} : QList<Address>{};
    Address v6{};
    if (::inet_pton(AF_INET6, text.constData(), v6.data()) == 1) {
        Address loopback{};
        loopback[15] = 1;
        if (v6 == loopback || (isMappedV4(v6) && v6[12] == 127))
            return {v6};
    }
    return {};
}

// A socket bound to its family's wildcard takes connections to every address of the family; a v6
// wildcard also takes IPv4 unless it is v6-only, which the table does not say.
bool reaches(const ProcNetListeners::Socket &s, const Address &target)
{
    static const quint8 noV4[4] = {0, 0, 0, 0};
    if (!s.v6)
        return isMappedV4(target) && (s.address == target || s.address == mappedV4(noV4));
    return s.address == target || s.address == Address{};
}

} // namespace

ProcNetListeners::ProcNetListeners(QString procNet, qint64 selfUid)
    : m_procNet(std::move(procNet)), m_self(selfUid >= 0 ? selfUid : qint64(::geteuid()))
{
}

namespace {

constexpr int kListen = 0x0A;
constexpr int kTimeWait = 0x06;

// "0100007F:1F90" from a table of the given family.
bool endpoint(const QByteArray &field, bool v6, Address &address, quint16 &port)
{
    const QList<QByteArray> parts = field.split(':');
    if (parts.size() != 2)
        return false;
    bool ok = false;
    port = quint16(parts.at(1).toUInt(&ok, 16));
    if (!ok)
        return false;
    if (v6)
        return hexWords(parts.at(0), address.data(), 4);
    quint8 v4[4];
    if (!hexWords(parts.at(0), v4, 1))
        return false;
    address = mappedV4(v4);
    return true;
}

// An address as QHostAddress prints it, IPv4 mapped; none when it is no address.
std::optional<Address> addressOf(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    quint8 v4[4];
    if (::inet_pton(AF_INET, latin.constData(), v4) == 1)
        return mappedV4(v4);
    Address v6{};
    if (::inet_pton(AF_INET6, latin.constData(), v6.data()) == 1)
        return v6;
    return std::nullopt;
}

} // namespace

std::optional<QList<ProcNetListeners::Socket>> ProcNetListeners::parseAll(const QByteArray &table, bool v6)
{
    QList<Socket> out;
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() == 1 && f.at(0).isEmpty())
            continue;
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        if (f.size() < 8)
            return std::nullopt;
        Socket s;
        s.v6 = v6;
        bool stateOk = false;
        bool uidOk = false;
        s.state = f.at(3).toInt(&stateOk, 16);
        s.uid = f.at(7).toLongLong(&uidOk);
        if (!stateOk || !uidOk || !endpoint(f.at(1), v6, s.address, s.port)
            || !endpoint(f.at(2), v6, s.remoteAddress, s.remotePort))
            return std::nullopt;
        out << s;
    }
    return out;
}

std::optional<QList<ProcNetListeners::Socket>> ProcNetListeners::parse(const QByteArray &table, bool v6)
{
    std::optional<QList<Socket>> all = parseAll(table, v6);
    if (all)
        all->removeIf([](const Socket &s) { return s.state != kListen; });
    return all;
}

std::optional<QList<ProcNetListeners::Socket>> ProcNetListeners::readTable(bool v6) const
{
    QFile file(m_procNet + (v6 ? QStringLiteral("/tcp6") : QStringLiteral("/tcp")));
    if (!file.open(QIODevice::ReadOnly)) {
        if (v6 && !file.exists())
            return QList<Socket>(); // a kernel without IPv6
        return std::nullopt;
    }
    return parseAll(file.readAll(), v6);
}

std::optional<QList<ProcNetListeners::Socket>> ProcNetListeners::readTables() const
{
    QList<Socket> sockets;
    for (const bool v6 : {false, true}) {
        const std::optional<QList<Socket>> table = readTable(v6);
        if (!table)
            return std::nullopt;
        sockets << *table;
    }
    return sockets;
}

LocalListeners::Answer ProcNetListeners::ownerOf(const QString &host, quint16 port)
{
    const QList<Address> targets = targetsOf(host);
    if (targets.isEmpty())
        return {Owner::unknown, -1};
    const std::optional<QList<Socket>> sockets = readTables();
    if (!sockets)
        return {Owner::unknown, -1};
    bool found = false;
    for (const Socket &s : *sockets) {
        if (s.state != kListen || s.port != port)
            continue;
        for (const Address &target : targets) {
            if (!reaches(s, target))
                continue;
            if (s.uid != m_self)
                return {Owner::another, s.uid};
            found = true;
        }
    }
    return {found ? Owner::self : Owner::nobody, -1};
}

LocalListeners::Answer ProcNetListeners::ownerOfConnection(const QString &localAddress, quint16 localPort,
                                                           const QString &peerAddress, quint16 peerPort)
{
    const std::optional<Address> local = addressOf(localAddress);
    const std::optional<Address> peer = addressOf(peerAddress);
    if (!local || !peer)
        return {Owner::unknown, -1};
    // The far end is the socket whose own side is the peer and whose other side is us. A closed
    // connection's time-wait row has no owner left (the kernel shows uid 0). Over IPv4 it is in
    // tcp, or in tcp6 for a server on a dual-stack socket; each read walks the kernel's whole
    // table, so tcp6 is read only when tcp does not have it.
    const QList<bool> tables = isMappedV4(*peer) ? QList<bool>{false, true} : QList<bool>{true};
    for (const bool v6 : tables) {
        const std::optional<QList<Socket>> sockets = readTable(v6);
        if (!sockets)
            return {Owner::unknown, -1};
        for (const Socket &s : *sockets) {
            if (s.state == kListen || s.state == kTimeWait)
                continue;
            if (s.address == *peer && s.port == peerPort && s.remoteAddress == *local && s.remotePort == localPort)
                return {s.uid == m_self ? Owner::self : Owner::another, s.uid == m_self ? -1 : s.uid};
        }
    }
    return {Owner::nobody, -1};
}
