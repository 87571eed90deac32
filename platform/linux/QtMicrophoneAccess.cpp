/*
 * Answers from the current list of audio inputs; device changes reach changed() only after the
 * first isGranted().
 */
#include "QtMicrophoneAccess.h"

#include <QAudioDevice>
#include <QMediaDevices>

bool QtMicrophoneAccess::isGranted()
{
    if (!m_devices) {
        m_devices = new QMediaDevices(this);
        connect(m_devices, &QMediaDevices::audioInputsChanged, this, &MicrophoneAccess::changed);
    }
    return !QMediaDevices::audioInputs().isEmpty();
}
