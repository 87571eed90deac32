#pragma once

#include "platform/PushToTalk.h"

// The hold-to-talk key in memory: tests send flag changes as the system would.
class FakePushToTalk : public PushToTalk {
    Q_OBJECT
public:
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
    void send(quint64 flags) { Q_EMIT flagsChanged(flags); }

    bool startResult = true;
    bool running = false;
    int startCount = 0;
    int stopCount = 0;
};
