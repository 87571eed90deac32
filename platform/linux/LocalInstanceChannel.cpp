#include "LocalInstanceChannel.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user on the other end of a connected local socket, or -1.
qint64 peerUid(qintptr fd)
{
    struct ucred cred = {};
    socklen_t length = sizeof cred;
    if (fd < 0 || getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return -1;
    return cred.uid;
}

QString socketIn(const QString &directory)
{
    return directory + QStringLiteral("/instance.sock");
}

// An instance of this user listening in that directory (a socket file alone is no instance).
bool answersIn(const QString &directory)
{
    const QString path = socketIn(directory);
    QFileInfo info(path);
    if (!info.exists() || info.isSymLink())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    const bool ours = peerUid(socket.socketDescriptor()) == qint64(::getuid());
    socket.abort();
    return ours;
}

} // namespace

LocalInstanceChannel::LocalInstanceChannel(QStringList candidates, QObject *parent)
    : InstanceChannel(parent), m_candidates(std::move(candidates)), m_directory(m_candidates.value(0))
{
}

LocalInstanceChannel::LocalInstanceChannel(const QString &directory, QObject *parent)
    : LocalInstanceChannel(QStringList{directory}, parent)
{
}

LocalInstanceChannel::~LocalInstanceChannel()
{
    for (QLocalServer *server : std::as_const(m_servers))
        server->close(); // removes the socket file
    for (int fd : std::as_const(m_extraLockFds))
        ::close(fd);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QStringList LocalInstanceChannel::defaultDirectories()
{
    QStringList out;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        out << runtime + QStringLiteral("/quorvane");
    else
        out << QStringLiteral("/run/user/%1/quorvane").arg(::getuid());
    out << QDir::tempPath() + QStringLiteral("/quorvane-%1").arg(::getuid());
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/'))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    out << cache + QStringLiteral("/Quorvane/instance");
    return out;
}

namespace {
// The checks of preparePrivateDirectory; with prepare false nothing is made or changed, and a
// directory others may open is refused rather than tightened.
bool checkPrivateDirectory(const QString &path, bool prepare)
{
    const QByteArray native = QFile::encodeName(path);
    // Whoever may change the parent could swap the directory for another after our checks.
    struct stat parent = {};
    const QByteArray parentPath = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(parentPath.constData(), &parent) != 0 || !S_ISDIR(parent.st_mode)
        || (parent.st_uid != ::getuid() && parent.st_uid != 0)
        || ((parent.st_mode & (S_IWGRP | S_IWOTH)) && !(parent.st_mode & S_ISVTX)))
        return false;
    if (prepare && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Open without following a link, then check what was opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    if (ok && (st.st_mode & 077))
        ok = prepare && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}
} // namespace

bool LocalInstanceChannel::preparePrivateDirectory(const QString &path)
{
    return checkPrivateDirectory(path, true);
}

bool LocalInstanceChannel::isPrivateDirectory(const QString &path)
{
    return checkPrivateDirectory(path, false);
}

QString LocalInstanceChannel::socketPath() const
{
    return socketIn(m_directory);
}

InstanceChannel::Role LocalInstanceChannel::start()
{
    if (m_lockFd >= 0)
        return Role::Primary;
    // An instance started with another environment (XDG_RUNTIME_DIR set or not) took another of
    // these places: one that answers anywhere is the one to bring forward.
    for (const QString &candidate : std::as_const(m_candidates)) {
        // Only in a place of ours: a socket in anyone else's would learn of every start.
        if (isPrivateDirectory(candidate) && answersIn(candidate)) {
            m_directory = candidate;
            return Role::Secondary;
        }
    }
    for (const QString &candidate : std::as_const(m_candidates)) {
        int fd = -1;
        const LockResult result = takeLock(candidate, &fd, true);
        if (result == LockResult::taken) {
            m_directory = candidate;
            m_lockFd = fd;
            listen(candidate);
            publishElsewhere();
            return Role::Primary;
        }
        if (result == LockResult::held) {
            m_directory = candidate;
            return Role::Secondary;
        }
    }
    return Role::Unavailable;
}

LocalInstanceChannel::LockResult LocalInstanceChannel::takeLock(const QString &candidate, int *fd, bool warn)
{
    // The home is ours: a missing cache directory there may be made (elsewhere nothing is).
    if (candidate.startsWith(QDir::homePath() + u'/'))
        QDir().mkpath(QFileInfo(candidate).absolutePath());
    if (!preparePrivateDirectory(candidate)) {
        if (warn)
            qCWarning(lcGeneral, "Single-instance directory %s cannot be trusted; trying the next place",
                      Log::publicText(candidate).constData());
        return LockResult::unusable;
    }
    const QByteArray lockPath = QFile::encodeName(candidate + QStringLiteral("/instance.lock"));
    const int opened = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (opened < 0) {
        if (warn)
            qCWarning(lcGeneral, "Single-instance lock %s could not be opened (%s); trying the next place",
                      lockPath.constData(), std::strerror(errno));
        return LockResult::unusable;
    }
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(opened);
        if (error == EWOULDBLOCK)
            return LockResult::held;
        if (warn)
            qCWarning(lcGeneral, "Single-instance lock %s could not be taken (%s); trying the next place",
                      lockPath.constData(), std::strerror(error));
        return LockResult::unusable;
    }
    *fd = opened;
    return LockResult::taken;
}

// A later start with another environment looks in its own first place: the primary answers in every
// place it can hold, so that start finds it there (locked, with a socket) whatever its order.
void LocalInstanceChannel::publishElsewhere()
{
    for (const QString &candidate : std::as_const(m_candidates)) {
        if (candidate == m_directory)
            continue;
        int fd = -1;
        if (takeLock(candidate, &fd, false) != LockResult::taken)
            continue;
        m_extraLockFds << fd;
        listen(candidate);
    }
}

// We hold the lock, so any socket file left here belongs to an instance that is gone. Without a socket
// we stay the one copy (later starts see the lock), but cannot be asked to come forward.
void LocalInstanceChannel::listen(const QString &directory)
{
    const QString path = socketIn(directory);
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        qCWarning(lcGeneral, "Single-instance socket could not listen: %s",
                  Log::publicText(server->errorString()).constData());
        delete server;
        return;
    }
    m_servers << server;
    connect(server, &QLocalServer::newConnection, this, [this, server] { accept(server); });
}

void LocalInstanceChannel::accept(QLocalServer *server)
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
        if (peerUid(socket->socketDescriptor()) != qint64(::getuid())) {
            qCWarning(lcGeneral, "Refused a single-instance connection from another user");
            socket->abort();
            continue;
        }
        m_pending.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void LocalInstanceChannel::readFrom(QLocalSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    // Never hold more than one message's worth of bytes.
    it->append(socket->read(maxMessageBytes + 1 - it->size()));
    for (;;) {
        const qsizetype newline = it->indexOf('\n');
        if (newline < 0) {
            if (it->size() >= maxMessageBytes) {
                qCWarning(lcGeneral, "Dropped an oversized single-instance message");
                m_pending.erase(it);
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() > 0) {
                it->append(socket->read(maxMessageBytes + 1 - it->size()));
                continue;
            }
            return;
        }
        if (newline >= maxMessageBytes) {
            qCWarning(lcGeneral, "Dropped an oversized single-instance message");
            m_pending.erase(it);
            socket->abort();
            return;
        }
        const QByteArray line = it->left(newline);
        it->remove(0, newline + 1);
        QStringDecoder decode(QStringDecoder::Utf8);
        const QString message = decode(line);
        if (decode.hasError()) {
            qCWarning(lcGeneral, "Dropped a single-instance message that is not UTF-8");
            m_pending.erase(it);
            socket->abort();
            return;
        }
        Q_EMIT messageReceived(message);
        it = m_pending.find(socket); // a receiver may have changed the table
        if (it == m_pending.end())
            return;
    }
}

bool LocalInstanceChannel::sendToPrimary(const QString &message)
{
    if (!isValidMessage(message))
        return false;
    QLocalSocket socket;
    // The primary may still be between taking the lock and listening.
    const QDeadlineTimer deadline(3000);
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    // The socket lives in our private directory, but make sure the primary is this user too.
    if (peerUid(socket.socketDescriptor()) != qint64(::getuid())) {
        socket.abort();
        return false;
    }
    socket.write(message.toUtf8() + '\n');
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(2000))
            return false;
    }
    socket.disconnectFromServer();
    return true;
}
