#include "LinuxSystemEvents.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QGuiApplication>

LinuxSystemEvents::LinuxSystemEvents(QObject *parent) : SystemEvents(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            Q_EMIT applicationDidBecomeActive();
    });
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()
        || !bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                        SLOT(prepareForSleep(bool))))
        qCDebug(lcGeneral, "No system bus: wake from sleep is not reported");
}

void LinuxSystemEvents::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        Q_EMIT systemDidWake();
}
