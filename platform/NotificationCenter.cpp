/*
 * Carries named notifications over a single signal: each observer's connection receives every post
 * and drops those with another name.
 */
#include "NotificationCenter.h"

NotificationCenter &NotificationCenter::shared()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    Q_EMIT posted(name, userInfo);
}

QMetaObject::Connection NotificationCenter::observe(const QString &name, QObject *context,
                                                    std::function<void(const QVariantMap &)> fn)
{
    // With context as the receiver, Qt ends the connection when context is destroyed, so fn is not
    // called after that.
    return connect(this, &NotificationCenter::posted, context,
                   [name, fn = std::move(fn)](const QString &n, const QVariantMap &info) {
                       if (n == name)
                           fn(info);
                   });
}
