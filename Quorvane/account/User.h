#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

// The signed-in user. The id is the backend's UUID in upper case.
class User {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString email READ emailText CONSTANT)
public:
    QString id;
    std::optional<QString> email;
    std::optional<QDateTime> createdAt;

    // From the auth API's user record; none when it has no usable id.
    static std::optional<User> fromBackend(const QJsonObject &record);
    // Our own coding: "id", and "email" / "createdAt" when present.
    QJsonObject toJson() const;
    static std::optional<User> fromJson(const QJsonObject &object);

    QString emailText() const { return email.value_or(QString()); }
    bool operator==(const User &o) const { return id == o.id && email == o.email && createdAt == o.createdAt; }
    bool operator!=(const User &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(User)

// ISO 8601 as the backend writes it: with or without fractional seconds, "Z" or an offset.
std::optional<QDateTime> parseBackendTimestamp(const QString &text);
