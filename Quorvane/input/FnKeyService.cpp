/*
 * Turns the push-to-talk source's flag changes into presses, releases and taps. startMonitoring()
 * starts the source and connects its signal to handleFlagsChanged(), which compares the flags with
 * the pressed state kept here and calls onFnDown, then onFnUp or onFnTap by how long the key was
 * held. The setters emit their signals only on a real change, and stopMonitoring() brings the
 * state back to idle.
 */
#include "FnKeyService.h"

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/PushToTalk.h"

FnKeyService::FnKeyService(PushToTalk *source, QObject *parent) : QObject(parent), m_source(source)
{
}

FnKeyService &FnKeyService::shared()
{
    static FnKeyService *instance = new FnKeyService(Platform::current().pushToTalk);
    return *instance;
}

void FnKeyService::startMonitoring()
{
    if (m_isMonitoring) {
        qCDebug(lcStt, "Fn key monitoring already active");
        return;
    }
    stopMonitoring();
    if (!m_source->start())
        return; // the source logged why; a later start tries again
    // Each change is handled on a later turn, after the source's own event handling returned.
    m_connection = connect(m_source, &PushToTalk::flagsChanged, this, &FnKeyService::handleFlagsChanged,
                           Qt::QueuedConnection);
    setMonitoring(true);
    qCInfo(lcStt, "Fn key monitoring started");
}

void FnKeyService::stopMonitoring()
{
    // The connection doubles as the mark that the source was started, so stopping twice, or before
    // a start, leaves the source alone.
    if (m_connection) {
        disconnect(m_connection);
        m_connection = {};
        m_source->stop();
    }
    setMonitoring(false);
    setFnPressed(false);
    m_fnPressStartMs.reset();
}

void FnKeyService::handleFlagsChanged(quint64 flags, quint32 timeMs)
{
    if (flags & PushToTalk::talkKey) {
        // A change that arrives with the key already down is no second press and must not restart
        // the hold's timing.
        if (m_isFnPressed || (flags & PushToTalk::otherModifiers))
            return;
        setFnPressed(true);
        m_fnPressStartMs = timeMs;
        qCDebug(lcStt, "Fn key pressed");
        if (onFnDown)
            onFnDown();
        return;
    }
    if (!m_isFnPressed)
        return;
    setFnPressed(false);
    // Press at 4294967200 and release at 100: the difference wraps to 196 ms, past the 150 ms
    // minimum, so onFnUp runs; 149 ms would be a tap.
    if (m_fnPressStartMs) {
        // Unsigned: a hold across the event clock's wrap still comes out right.
        const quint32 heldMs = timeMs - *m_fnPressStartMs;
        const QByteArray heldText = QByteArray::number(double(heldMs) / 1000.0, 'f', 2);
        // Compared in whole milliseconds so a hold of exactly the minimum counts.
        if (heldMs >= quint32(minimumHoldDuration * 1000)) {
            m_fnPressStartMs.reset();
            qCDebug(lcStt, "Fn key released after %ss", heldText.constData());
            if (onFnUp)
                onFnUp();
            return;
        }
        qCDebug(lcStt, "Fn key released too quickly (%ss < %fs), ignoring", heldText.constData(), minimumHoldDuration);
        m_fnPressStartMs.reset();
        if (onFnTap)
            onFnTap();
        return;
    }
    m_fnPressStartMs.reset();
}

void FnKeyService::setFnPressed(bool pressed)
{
    if (m_isFnPressed == pressed)
        return;
    m_isFnPressed = pressed;
    Q_EMIT isFnPressedChanged();
}

void FnKeyService::setMonitoring(bool monitoring)
{
    if (m_isMonitoring == monitoring)
        return;
    m_isMonitoring = monitoring;
    Q_EMIT isMonitoringChanged();
}
