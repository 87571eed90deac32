/*
 * Counts background and user-started checks separately, and reports the background setting from a
 * flag the checks do not consult.
 */
#pragma once

#include "platform/Updater.h"

class FakeUpdater : public Updater {
public:
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    bool checksInBackground() const override { return background; }
    void checkForUpdates() override { ++userChecks; }

    bool background = true;
    int backgroundChecks = 0;
    int userChecks = 0;
};
