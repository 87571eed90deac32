#pragma once

#include <QObject>

// One running copy per user. The first start becomes the primary and listens; a later start hands
// a short message (such as "activate") to the primary and exits.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,     // no other instance runs; messages arrive through messageReceived
        Secondary,   // another instance of this user runs; use sendToPrimary
        Unavailable, // the channel could not be set up; run on our own
    };

    // A message is one line of UTF-8 text; with its newline it takes at most this many bytes.
    static constexpr int maxMessageBytes = 4096;

    using QObject::QObject;
    virtual Role start() = 0;
    // From a secondary: delivers one message to the primary, waiting a bounded time. False when it
    // could not be delivered, or the message has a newline or is too long.
    virtual bool sendToPrimary(const QString &message) = 0;

    static bool isValidMessage(const QString &message)
    {
        return !message.contains(u'\n') && message.toUtf8().size() < maxMessageBytes;
    }

Q_SIGNALS:
    void messageReceived(const QString &message);
};
