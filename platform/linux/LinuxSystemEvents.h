#pragma once

#include "platform/SystemEvents.h"

// Activation from Qt's application state; wake from logind's PrepareForSleep(false) on the system
// bus. Without a system bus (containers, test sessions) there are no wake events.
class LinuxSystemEvents : public SystemEvents {
    Q_OBJECT
public:
    explicit LinuxSystemEvents(QObject *parent = nullptr);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
};
