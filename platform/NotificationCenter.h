#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Named in-process notifications with a user-info map ("customShortcutsDidChange",
// "homeTabChangeRequested"). Delivery is synchronous, in the poster's call.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter &shared();

    void post(const QString &name, const QVariantMap &userInfo = {});

    // Calls fn for every notification called name while context lives.
    QMetaObject::Connection observe(const QString &name, QObject *context,
                                    std::function<void(const QVariantMap &)> fn);

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &userInfo);
};
