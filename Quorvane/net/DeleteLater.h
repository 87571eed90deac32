#pragma once

#include <QObject>

// A unique_ptr deleter that releases through the event loop: an object whose signal is still on the
// stack (a reply that resumed an awaiting coroutine) must not be deleted there.
struct DeleteLater {
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};
