#pragma once

#include "platform/InstanceChannel.h"

#include <QHash>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// The instance channel over a local socket in a private directory of the user. A start first looks
// for an instance answering in any candidate (one started with another environment), else takes the
// first candidate that can be trusted: a real directory of this user at mode 0700, in a parent that
// others cannot change under it. The primary also answers in every other candidate it can hold. It
// holds a lock file for its lifetime, so a socket left by a crashed instance is recognised as stale
// and replaced. Connections from other users are refused, and a line longer than maxMessageBytes or
// not UTF-8 ends its connection. Messages are only ever handed to messageReceived. Unavailable means
// no directory could be trusted.
class LocalInstanceChannel final : public InstanceChannel {
    Q_OBJECT
public:
    explicit LocalInstanceChannel(QStringList candidates = defaultDirectories(), QObject *parent = nullptr);
    explicit LocalInstanceChannel(const QString &directory, QObject *parent = nullptr);
    ~LocalInstanceChannel() override;

    // In order: $XDG_RUNTIME_DIR/quorvane; /run/user/<uid>/quorvane when XDG_RUNTIME_DIR is unset;
    // <temporary dir>/quorvane-<uid>; <cache dir>/Quorvane/instance.
    static QStringList defaultDirectories();
    // Creates the directory (0700) or checks an existing one: a real directory of this user,
    // tightened to 0700, whose parent is ours or root's and, when others may write to it, sticky.
    // False when it cannot be trusted.
    static bool preparePrivateDirectory(const QString &path);
    // The same checks, made or changed nothing: an existing real directory of this user at 0700 (no
    // access for others) in such a parent. A start connects only to a socket in one of these.
    static bool isPrivateDirectory(const QString &path);

    // The directory in use once started, else the first candidate.
    QString directory() const { return m_directory; }
    QString socketPath() const;
    Role start() override;
    bool sendToPrimary(const QString &message) override;

private:
    enum class LockResult { taken, held, unusable };
    LockResult takeLock(const QString &candidate, int *fd, bool warn);
    void publishElsewhere();
    void listen(const QString &directory);
    void accept(QLocalServer *server);
    void readFrom(QLocalSocket *socket);

    QStringList m_candidates;
    QString m_directory;
    int m_lockFd = -1;
    QList<int> m_extraLockFds; // the other places the primary answers in
    QList<QLocalServer *> m_servers;
    QHash<QLocalSocket *, QByteArray> m_pending;
};
