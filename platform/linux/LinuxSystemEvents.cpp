#include "LinuxSystemEvents.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QGuiApplication>

LinuxSystemEvents::LinuxSystemEvents(QObject *parent) : SystemEvents(parent)
{
    // Qt on X11 reports the application inactive only once no window of ours has had the focus for
    // a moment: a switch away and back quicker than that is no activation. Logged, so that the move
    // is seen from outside too.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            qCDebug(lcGeneral, "Application became active");
            Q_EMIT applicationDidBecomeActive();
        } else {
            qCDebug(lcGeneral, "Application became inactive");
        }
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
