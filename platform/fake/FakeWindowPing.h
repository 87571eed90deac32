#pragma once

#include "platform/WindowPing.h"

#include <functional>

// Asks go to onPing (a test's stand-in program), which answers with answer(ask) when it likes.
class FakeWindowPing : public WindowPing {
    Q_OBJECT
public:
    bool ping(quint64 window) override
    {
        if (!answersAsks)
            return false;
        ++asks;
        lastWindow = window;
        m_pending = quint32(asks);
        if (onPing)
            onPing(m_pending);
        return true;
    }
    void forget() override { m_pending = 0; }

    // An answer to an ask that was forgotten or replaced counts for nothing.
    void answer(quint32 ask)
    {
        if (ask == 0 || ask != m_pending)
            return;
        m_pending = 0;
        Q_EMIT answered();
    }

    bool answersAsks = true;
    int asks = 0;
    quint64 lastWindow = 0;
    std::function<void(quint32 ask)> onPing;

private:
    quint32 m_pending = 0;
};
