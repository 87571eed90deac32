#pragma once

#include "platform/Updater.h"

// Linux installs come from the distribution's or our own package repository, so there is nothing
// to fetch here: a check on request says where updates come from.
class PackageManagerUpdater : public Updater {
public:
    void checkForUpdatesInBackground() override;
    // The package manager looks for updates itself: no timer wakes the app for nothing.
    bool checksInBackground() const override { return false; }
    void checkForUpdates() override;
};
