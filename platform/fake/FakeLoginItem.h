/*
 * Plays a login item whose state is one flag. Each attempt is logged before its failure knob is
 * checked, so a refused one appears in calls, throws LoginItemError and leaves registered
 * unchanged.
 */
#pragma once

#include "platform/LoginItem.h"

#include <QStringList>

class FakeLoginItem : public LoginItem {
public:
    void registerApp() override
    {
        calls << QStringLiteral("register");
        if (failRegister)
            throw LoginItemError(QStringLiteral("register refused"));
        registered = true;
    }
    void unregisterApp() override
    {
        calls << QStringLiteral("unregister");
        if (failUnregister)
            throw LoginItemError(QStringLiteral("unregister refused"));
        registered = false;
    }
    bool isRegistered() const override { return registered; }

    bool registered = false;
    bool failRegister = false;
    bool failUnregister = false;
    QStringList calls;
};
