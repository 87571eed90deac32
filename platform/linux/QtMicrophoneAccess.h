#pragma once

#include "platform/MicrophoneAccess.h"

class QMediaDevices;

// Granted when Qt Multimedia lists an audio input. The device list is opened on first use only:
// starting the audio backend costs time and memory the tray does not need.
class QtMicrophoneAccess : public MicrophoneAccess {
    Q_OBJECT
public:
    using MicrophoneAccess::MicrophoneAccess;
    bool isGranted() override;

private:
    QMediaDevices *m_devices = nullptr;
};
