#pragma once

#include "platform/InstanceChannel.h"

#include <QStringList>

// An instance channel in memory: the role start() answers is a knob; sent messages are recorded.
class FakeInstanceChannel : public InstanceChannel {
public:
    using InstanceChannel::InstanceChannel;
    Role start() override { return role; }
    bool sendToPrimary(const QString &message) override
    {
        if (!deliverable || !isValidMessage(message))
            return false;
        sent << message;
        return true;
    }
    // As if another instance had sent the message.
    void deliver(const QString &message) { Q_EMIT messageReceived(message); }

    Role role = Role::Primary;
    bool deliverable = true;
    QStringList sent;
};
