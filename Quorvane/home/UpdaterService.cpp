/*
 * Passes update checks on to the platform's updater, which may be null: then nothing is scheduled
 * and a requested check does nothing.
 */
#include "UpdaterService.h"

#include "platform/Platform.h"
#include "platform/Updater.h"

#include <QCoreApplication>

UpdaterService::UpdaterService(Updater *updater, Clock *clock, QObject *parent)
    : QObject(parent), m_updater(updater)
{
    if (m_updater && clock && m_updater->checksInBackground())
        clock->schedule(backgroundCheckDelay, this, [this] { m_updater->checkForUpdatesInBackground(); });
}

UpdaterService &UpdaterService::shared()
{
    // Built on the first call, so the background delay counts from then, and a platform changed
    // later is not picked up.
    static UpdaterService service(Platform::current().updater, Platform::current().clock);
    return service;
}

void UpdaterService::checkForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdates();
}

QString appVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}
