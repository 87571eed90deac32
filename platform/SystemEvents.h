#pragma once

#include <QObject>

// Moments the account session is worth refreshing: the application becoming active, and the
// machine waking from sleep. A system without sleep notifications simply never reports a wake.
class SystemEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void applicationDidBecomeActive();
    void systemDidWake();
};
