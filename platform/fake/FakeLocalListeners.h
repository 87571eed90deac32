#pragma once

#include "platform/LocalListeners.h"

#include <QMap>
#include <QStringList>

// Answers from tables keyed by port; a port not in them is this user's. Records every question.
class FakeLocalListeners : public LocalListeners {
public:
    QMap<quint16, Answer> answers;     // who listens there
    QMap<quint16, Answer> connections; // who holds connections to there, by the server's port
    QStringList asked;                 // "host:port"
    QStringList connectionsAsked;      // "peer address:port"

    Answer ownerOf(const QString &host, quint16 port) override
    {
        asked << host + QLatin1Char(':') + QString::number(port);
        return answers.value(port, Answer{Owner::self, -1});
    }
    Answer ownerOfConnection(const QString &, quint16, const QString &peerAddress, quint16 peerPort) override
    {
        connectionsAsked << peerAddress + QLatin1Char(':') + QString::number(peerPort);
        return connections.value(peerPort, Answer{Owner::self, -1});
    }
};
