#pragma once

// Looks for a newer version of the application. It never downloads or runs anything.
class Updater {
public:
    virtual ~Updater() = default;
    // Quiet: shows something only when there is news.
    virtual void checkForUpdatesInBackground() = 0;
    // False when a quiet check has nothing to look at: none is then scheduled.
    virtual bool checksInBackground() const { return true; }
    // The user asked: always answers, in a window of its own.
    virtual void checkForUpdates() = 0;
};
