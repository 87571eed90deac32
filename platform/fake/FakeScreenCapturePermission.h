/*
 * Answers the permission query from a settable flag, granted by default, and counts requests and
 * settings openings without changing that flag.
 */
#pragma once

#include "platform/ScreenCapturePermission.h"

class FakeScreenCapturePermission : public ScreenCapturePermission {
public:
    bool isGranted() const override { return granted; }
    void request() override { ++requests; }
    QString settingsButtonTitle() const override { return QStringLiteral("Choose Another Session"); }
    void openSettings() override { ++settingsOpened; }

    bool granted = true;
    int requests = 0;
    int settingsOpened = 0;
};
