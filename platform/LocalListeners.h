#pragma once

#include <QString>
#include <QtGlobal>

// Who runs the TCP servers on this machine's loopback addresses. Any local user can listen on a
// free loopback port, so nothing of ours (a password, a token, the user's text) goes to a plain
// http server here before its owner is known to be this user.
class LocalListeners {
public:
    enum class Owner {
        self,    // every socket listening there (or the connection's far end) is this user's
        another, // one of them belongs to another user
        nobody,  // nothing listens there (no such connection)
        unknown, // the owners could not be read
    };
    struct Answer {
        Owner owner = Owner::unknown;
        qint64 uid = -1; // the other user's, when owner is another
    };

    virtual ~LocalListeners() = default;
    // Who owns the sockets a TCP connection to host:port could reach. host is a loopback address
    // (127/8, ::1) or "localhost", which stands for both families.
    virtual Answer ownerOf(const QString &host, quint16 port) = 0;
    // Who holds the far end of an open TCP connection on this machine, given from our side (our
    // address and port, the server's address and port): the owner of the socket that accepted it,
    // which stays the listener's owner after that listener is closed or the port changes hands.
    // nobody: no such connection is open.
    virtual Answer ownerOfConnection(const QString &localAddress, quint16 localPort, const QString &peerAddress,
                                     quint16 peerPort) = 0;
};
