#pragma once

#include "platform/InstanceChannel.h"

#include <QHash>

class QLocalServer;
class QLocalSocket;

// The instance channel over a local socket in a private directory of the user:
// $XDG_RUNTIME_DIR/quorvane, else /tmp/quorvane-<uid>; the directory must be ours and is kept at mode
// 0700. The primary holds a lock file for its lifetime, so a socket left by a crashed instance is
// recognised as stale and replaced. Connections from other users are refused, and a line longer than
// maxMessageBytes or not UTF-8 ends its connection. Messages are only ever handed to messageReceived.
class LocalInstanceChannel final : public InstanceChannel {
    Q_OBJECT
public:
    explicit LocalInstanceChannel(QString directory = defaultDirectory(), QObject *parent = nullptr);
    ~LocalInstanceChannel() override;

    static QString defaultDirectory();
    // Creates the directory (0700) or checks an existing one: a real directory of this user,
    // tightened to 0700. False when it cannot be trusted.
    static bool preparePrivateDirectory(const QString &path);

    QString socketPath() const;
    Role start() override;
    bool sendToPrimary(const QString &message) override;

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QString m_directory;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, QByteArray> m_pending;
};
