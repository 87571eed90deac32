#pragma once

#include "platform/Updater.h"

// Linux installs come from the distribution's or our own package repository, so there is nothing
// to fetch here: a check on request says where updates come from.
class PackageManagerUpdater : public Updater {
public:
    void checkForUpdatesInBackground() override;
    void checkForUpdates() override;
};
