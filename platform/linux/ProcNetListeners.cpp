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

std::optional<QList<ProcNetListeners::Socket>> ProcNetListeners::parse(const QByteArray &table, bool v6)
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
        if (f.at(3) != "0A") // TCP_LISTEN
            continue;
        const QList<QByteArray> local = f.at(1).split(':');
        if (local.size() != 2)
            return std::nullopt;
        Socket s;
        s.v6 = v6;
        bool portOk = false;
        bool uidOk = false;
        s.port = quint16(local.at(1).toUInt(&portOk, 16));
        s.uid = f.at(7).toLongLong(&uidOk);
        if (!portOk || !uidOk)
            return std::nullopt;
        if (v6) {
            if (!hexWords(local.at(0), s.address.data(), 4))
                return std::nullopt;
        } else {
            quint8 v4[4];
            if (!hexWords(local.at(0), v4, 1))
                return std::nullopt;
            s.address = mappedV4(v4);
        }
        out << s;
    }
    return out;
}

LocalListeners::Answer ProcNetListeners::ownerOf(const QString &host, quint16 port)
{
    const QList<Address> targets = targetsOf(host);
    if (targets.isEmpty())
        return {Owner::unknown, -1};
    QList<Socket> sockets;
    for (const bool v6 : {false, true}) {
        QFile file(m_procNet + (v6 ? QStringLiteral("/tcp6") : QStringLiteral("/tcp")));
        if (!file.open(QIODevice::ReadOnly)) {
            if (v6 && !file.exists())
                continue; // a kernel without IPv6
            return {Owner::unknown, -1};
        }
        const std::optional<QList<Socket>> table = parse(file.readAll(), v6);
        if (!table)
            return {Owner::unknown, -1};
        sockets << *table;
    }
    bool found = false;
    for (const Socket &s : sockets) {
        if (s.port != port)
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
