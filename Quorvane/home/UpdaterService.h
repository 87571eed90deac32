#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QString>

class Updater;

// The application's update hook: made at launch, it asks the updater for one quiet check 20 s
// later (when the updater has one); the Settings page and the tray menu ask for a check the user
// sees at any time.
class UpdaterService : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration backgroundCheckDelay = std::chrono::seconds(20);

    UpdaterService(Updater *updater, Clock *clock, QObject *parent = nullptr);
    static UpdaterService &shared();

    Updater *updaterController() const { return m_updater; }
    Q_INVOKABLE void checkForUpdates();

private:
    Updater *m_updater;
};

// The version shown to the user ("Version " + it on the Settings page, "v" + it on sign-in):
// the application's version, "1.0.0" when it has none.
QString appVersionString();
