/*
 * Runs the recording dialog by turning the capture's signals into model state and a changed()
 * signal. A recorded key is only held here until save() passes it on. Starting and stopping go
 * through the capture, whose armed state is the recording state.
 */
#include "ShortcutCustomizationModel.h"

#include "ShortcutCaps.h"

ShortcutCustomizationModel::ShortcutCustomizationModel(const Action &action, HotkeyService *grabs, HotKeys *keys,
                                                       QObject *parent)
    : QObject(parent), m_action(action), m_grabs(grabs), m_capture(grabs, keys)
{
    connect(&m_capture, &ShortcutKeyCapture::cancelled, this, &ShortcutCustomizationModel::changed);
    // A rejected press leaves the capture armed, so the user can simply try again under the
    // warning.
    connect(&m_capture, &ShortcutKeyCapture::rejected, this, [this] {
        m_showInvalidWarning = true;
        Q_EMIT changed();
    });
    // The capture disarms before it emits this, so isRecording is already false when changed()
    // goes out.
    connect(&m_capture, &ShortcutKeyCapture::recorded, this, [this](const KeyboardShortcut &s) {
        m_newShortcut = s;
        m_showInvalidWarning = false;
        Q_EMIT changed();
    });
}

ShortcutCustomizationModel::~ShortcutCustomizationModel()
{
    m_capture.disarm();
}

QStringList ShortcutCustomizationModel::caps(const KeyboardShortcut &shortcut) const
{
    return shortcutKeyCaps(m_grabs, shortcut);
}

QStringList ShortcutCustomizationModel::currentCaps() const
{
    return caps(m_action.currentShortcut);
}

QStringList ShortcutCustomizationModel::newCaps() const
{
    return m_newShortcut ? caps(*m_newShortcut) : QStringList();
}

void ShortcutCustomizationModel::startRecording()
{
    if (m_capture.isArmed())
        return;
    m_showInvalidWarning = false;
    m_capture.arm();
    Q_EMIT changed();
}

void ShortcutCustomizationModel::stopRecording()
{
    if (!m_capture.isArmed())
        return;
    m_capture.disarm();
    Q_EMIT changed();
}

void ShortcutCustomizationModel::resetToDefault()
{
    m_newShortcut = m_action.defaultShortcut;
    m_showInvalidWarning = false;
    Q_EMIT changed();
}

void ShortcutCustomizationModel::save()
{
    if (!m_newShortcut)
        return;
    // Stopping first gives the suspended grabs back before a receiver of saveRequested tries to
    // register the new shortcut.
    stopRecording();
    // A copy, so a receiver that alters the model can't change the value being delivered.
    const KeyboardShortcut chosen = *m_newShortcut;
    Q_EMIT saveRequested(chosen);
    Q_EMIT dismissRequested();
}

void ShortcutCustomizationModel::cancel()
{
    stopRecording();
    Q_EMIT dismissRequested();
}
