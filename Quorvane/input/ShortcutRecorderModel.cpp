/*
 * Keeps the field's current shortcut and turns what the capture reports into signals. Whether it
 * is recording is read from m_capture alone, so start and stop only arm or disarm it and announce
 * a real change.
 */
#include "ShortcutRecorderModel.h"

#include "ShortcutCaps.h"

ShortcutRecorderModel::ShortcutRecorderModel(HotkeyService *grabs, HotKeys *keys, QObject *parent)
    : QObject(parent), m_grabs(grabs), m_capture(grabs, keys)
{
    connect(&m_capture, &ShortcutKeyCapture::cancelled, this, &ShortcutRecorderModel::isRecordingChanged);
    connect(&m_capture, &ShortcutKeyCapture::recorded, this, [this](const KeyboardShortcut &s) {
        // Stored before shortcutRecorded, so its slots already read the new value; recording the
        // same shortcut again emits shortcutRecorded but not shortcutChanged.
        setShortcut(s);
        Q_EMIT shortcutRecorded(s);
        Q_EMIT isRecordingChanged();
    });
}

void ShortcutRecorderModel::setShortcut(const KeyboardShortcut &shortcut)
{
    if (m_shortcut == shortcut)
        return;
    m_shortcut = shortcut;
    Q_EMIT shortcutChanged();
}

QStringList ShortcutRecorderModel::keyCaps() const
{
    return shortcutKeyCaps(m_grabs, m_shortcut);
}

void ShortcutRecorderModel::startRecording()
{
    if (m_capture.isArmed())
        return;
    m_capture.arm();
    Q_EMIT isRecordingChanged();
}

void ShortcutRecorderModel::stopRecording()
{
    if (!m_capture.isArmed())
        return;
    m_capture.disarm();
    Q_EMIT isRecordingChanged();
}
