/*
 * Checks the accessibility permission at once and then at each poll interval, until it is granted
 * or polling is stopped. Each tick schedules its successor before checking, and a check applies
 * its result on a later event-loop turn, so a granted result finds the stored timer and cancels
 * it.
 */
#include "PermissionStepViewModel.h"

#include "platform/AccessibilityTrust.h"

#include <QPointer>

PermissionStepViewModel::PermissionStepViewModel(AccessibilityTrust *trust, Clock *clock,
                                                 std::function<void()> openSettings, QObject *parent)
    : QObject(parent), m_trust(trust), m_clock(clock), m_openSettings(std::move(openSettings))
{
    m_canBeTrusted = m_trust->canBeTrusted();
}

PermissionStepViewModel::~PermissionStepViewModel()
{
    stopPolling();
}

void PermissionStepViewModel::checkPermission()
{
    m_isChecking = true;
    Q_EMIT changed();
    const bool trusted = m_trust->isProcessTrusted();
    const bool possible = trusted || m_trust->canBeTrusted();
    // Applied on a later turn, so a poll that starts with a check has stored its timer first.
    QPointer<PermissionStepViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, trusted, possible] {
            if (!self)
                return;
            self->m_isGranted = trusted;
            self->m_canBeTrusted = possible;
            self->m_isChecking = false;
            Q_EMIT self->changed();
            if (trusted)
                self->stopPolling();
        },
        Qt::QueuedConnection);
}

void PermissionStepViewModel::openAccessibilitySettings()
{
    if (m_openSettings)
        m_openSettings();
    else
        m_trust->openSettings();
}

void PermissionStepViewModel::startPolling()
{
    checkPermission();
    const Clock::TimerId next = scheduleTick();
    // Cancels the timer of an earlier start. The new id is stored only afterwards, or this call
    // would cancel the new timer too.
    stopPolling();
    m_timer = next;
}

void PermissionStepViewModel::stopPolling()
{
    // Clearing m_timer makes a repeated call do nothing, so the destructor can call this in any
    // state.
    if (m_timer) {
        m_clock->cancel(*m_timer);
        m_timer.reset();
    }
}

Clock::TimerId PermissionStepViewModel::scheduleTick()
{
    QPointer<PermissionStepViewModel> self(this);
    return m_clock->schedule(pollInterval, this, [self] {
        if (!self)
            return;
        // Replaces the id that has just fired, so stopPolling() has the pending one to cancel.
        self->m_timer = self->scheduleTick();
        self->checkPermission();
    });
}
