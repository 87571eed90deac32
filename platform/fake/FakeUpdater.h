#pragma once

#include "platform/Updater.h"

class FakeUpdater : public Updater {
public:
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void checkForUpdates() override { ++userChecks; }

    int backgroundChecks = 0;
    int userChecks = 0;
};
