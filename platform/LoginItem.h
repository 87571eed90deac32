#pragma once

#include "platform/LocalizedError.h"

#include <QString>

// Starting the application when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Both throw LoginItemError when the system refuses. Unregistering an absent item succeeds.
    virtual void registerApp() = 0;
    virtual void unregisterApp() = 0;
    // Read from the system each time, not remembered.
    virtual bool isRegistered() const = 0;
};

class LoginItemError : public LocalizedError {
public:
    explicit LoginItemError(QString description) : m_description(std::move(description)) {}
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};
