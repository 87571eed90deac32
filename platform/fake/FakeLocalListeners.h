#pragma once

#include "platform/LocalListeners.h"

#include <QMap>
#include <QStringList>

// Answers from a table keyed by port; a port not in it is this user's. Records every question.
class FakeLocalListeners : public LocalListeners {
public:
    QMap<quint16, Answer> answers;
    QStringList asked; // "host:port"

    Answer ownerOf(const QString &host, quint16 port) override
    {
        asked << host + QLatin1Char(':') + QString::number(port);
        return answers.value(port, Answer{Owner::self, -1});
    }
};
