/*
 * Shows, updates and fades out the dictation panel as the service changes state. The first show()
 * connects the service's signals, so nothing is followed before that call. A non-zero m_fadeTimer
 * means the panel is fading out, and each new panel gets a new generation number by which a fade
 * timer recognises its own.
 */
#include "STTWindowController.h"

#include "SimpleSTTService.h"
#include "platform/Platform.h"

#include <QUrl>
#include <cmath>

STTWindowController::STTWindowController(FloatingPanelFactory *panels, Clock *clock, SimpleSTTService *service,
                                         QObject *parent)
    : QObject(parent), m_panels(panels), m_clock(clock), m_service(service)
{
}

STTWindowController::~STTWindowController()
{
    if (m_fadeTimer)
        m_clock->cancel(m_fadeTimer);
}

STTWindowController &STTWindowController::shared()
{
    static STTWindowController instance(Platform::current().panels, Platform::current().clock,
                                        &SimpleSTTService::shared());
    return instance;
}

QString STTWindowController::formatDuration(double seconds)
{
    // Fractions are cut off: 75.9 gives "1:15" and 3725 gives "62:05". Negative values and NaN
    // become 0.
    const qint64 whole = seconds > 0 ? qint64(std::floor(seconds)) : 0;
    return QString::asprintf("%d:%02d", int(whole / 60), int(whole % 60));
}

QVariantMap STTWindowController::viewProperties() const
{
    return {{QStringLiteral("sttState"), m_service->stateValue()},
            {QStringLiteral("durationText"), formatDuration(m_service->recordingDuration())}};
}

void STTWindowController::setupStateObserver()
{
    // show() runs for each new panel; connecting again would handle every signal several times.
    if (m_isSetup)
        return;
    m_isSetup = true;
    connect(m_service, &SimpleSTTService::stateChanged, this, &STTWindowController::handleStateChange);
    connect(m_service, &SimpleSTTService::recordingDurationChanged, this, [this] {
        if (m_panel)
            m_panel->setViewProperties(viewProperties());
    });
}

void STTWindowController::removePanel()
{
    // The pending fade is cancelled first, so it cannot fire for the next panel.
    if (m_fadeTimer) {
        m_clock->cancel(m_fadeTimer);
        m_fadeTimer = 0;
    }
    if (m_panel) {
        m_panel->hide();
        m_panel.reset();
    }
}

void STTWindowController::show()
{
    setupStateObserver();
    removePanel();
    if (!m_panels)
        return;
    m_panel = m_panels->create(QUrl(QStringLiteral("qrc:/Quorvane/STTRecordingView.qml")), viewProperties(),
                               minimumSize);
    ++m_panelGeneration;
    // Made transparent before it is shown, so it does not flash at full opacity ahead of the fade.
    m_panel->fadeTo(0, std::chrono::milliseconds(0));
    m_panel->show();
    m_panel->fadeTo(1, fadeDuration);
}

void STTWindowController::handleStateChange()
{
    if (m_service->state() != SimpleSTTService::State::idle) {
        // A panel fading out is replaced by a fresh one; one that is up only changes its content.
        if (!m_panel || m_fadeTimer)
            show();
        else
            m_panel->setViewProperties(viewProperties());
        return;
    }
    // A further idle signal during the fade changes nothing and does not restart the timer.
    if (!m_panel || m_fadeTimer)
        return;
    m_panel->setViewProperties(viewProperties());
    m_panel->fadeTo(0, fadeDuration);
    const quint64 fading = m_panelGeneration;
    m_fadeTimer = m_clock->schedule(fadeDuration, this, [this, fading] {
        // Cleared first: this timer has fired, so removePanel() must not try to cancel it.
        m_fadeTimer = 0;
        // A fade begun for panel 3 leaves panel 4 alone.
        if (m_panelGeneration == fading)
            removePanel();
    });
}
