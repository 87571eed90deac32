#include "LocalInstanceChannel.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>

#include <cerrno>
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

} // namespace

LocalInstanceChannel::LocalInstanceChannel(QString directory, QObject *parent)
    : InstanceChannel(parent), m_directory(std::move(directory))
{
}

LocalInstanceChannel::~LocalInstanceChannel()
{
    if (m_server)
        m_server->close(); // removes the socket file
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString LocalInstanceChannel::defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/quorvane");
    return QStringLiteral("/tmp/quorvane-%1").arg(::getuid());
}

bool LocalInstanceChannel::preparePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Open without following a link, then check what was opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    if (ok && (st.st_mode & 077))
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

QString LocalInstanceChannel::socketPath() const
{
    return m_directory + QStringLiteral("/instance.sock");
}

InstanceChannel::Role LocalInstanceChannel::start()
{
    if (m_server)
        return Role::Primary;
    if (!preparePrivateDirectory(m_directory)) {
        qCWarning(lcGeneral, "Single-instance directory %s is not private; running without it",
                  Log::publicText(m_directory).constData());
        return Role::Unavailable;
    }
    const QByteArray lockPath = QFile::encodeName(m_directory + QStringLiteral("/instance.lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Role::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return errno == EWOULDBLOCK ? Role::Secondary : Role::Unavailable;
    }
    m_lockFd = fd;

    // We hold the lock, so any socket file left here belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        qCWarning(lcGeneral, "Single-instance socket could not listen: %s",
                  Log::publicText(m_server->errorString()).constData());
        delete m_server;
        m_server = nullptr;
        return Role::Unavailable;
    }
    connect(m_server, &QLocalServer::newConnection, this, &LocalInstanceChannel::accept);
    return Role::Primary;
}

void LocalInstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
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
