#pragma once

#include "platform/Clock.h"
#include "platform/PushToTalk.h"

// The hold-to-talk key in memory: tests send flag changes as the system would, each stamped with the
// clock's time at the send, or with an event time of their own.
class FakePushToTalk : public PushToTalk {
    Q_OBJECT
public:
    explicit FakePushToTalk(Clock *clock = nullptr) : m_clock(clock) {}

    bool start() override
    {
        ++startCount;
        running = startResult;
        return startResult;
    }
    void stop() override
    {
        ++stopCount;
        running = false;
    }
    void send(quint64 flags) { send(flags, m_clock ? quint32(m_clock->monotonicMs()) : 0); }
    void send(quint64 flags, quint32 timeMs) { Q_EMIT flagsChanged(flags, timeMs); }

    bool startResult = true;
    bool running = false;
    int startCount = 0;
    int stopCount = 0;

private:
    Clock *m_clock;
};
