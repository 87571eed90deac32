/*
 * Plays nothing and appends each requested name in call order.
 */
#pragma once

#include "platform/SystemSound.h"

#include <QStringList>

class FakeSystemSound : public SystemSound {
public:
    void play(const QString &name) override { played.append(name); }
    QStringList played;
};
