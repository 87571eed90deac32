/*
 * Builds a critical one-button alert from a reason and waits on it.
 */
#include "StartRefusal.h"

Alert StartRefusal::alert(const QString &reason)
{
    Alert a;
    a.style = Alert::Style::critical;
    a.message = QStringLiteral("Quorvane cannot start");
    a.informativeText = reason;
    a.buttons = {QStringLiteral("Quit")};
    return a;
}

QCoro::Task<void> StartRefusal::show(AlertPresenter &alerts, QString reason)
{
    // The reference must stay valid until the window closes; reason is the coroutine's own copy.
    co_await alerts.present(alert(reason));
}
