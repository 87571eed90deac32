/*
 * Maps an action's state to a symbol, label, colour and pulse flag, and drives one floating panel
 * through appearing, changing, holding a final state and fading out. Whether m_panel is set
 * decides what each call does: show() creates the panel or reuses it, update() needs it, and
 * fadeOut() and hide() release it. Two timers carry the ending: the hide timer starts the fade,
 * and the fade timer destroys the panel when the fade is over. A call that changes course has to
 * cancel the timers that no longer apply, or an old one would take down a newer indicator.
 */
#include "LoadingIndicatorController.h"

#include "platform/Platform.h"
#include "ui/SystemSymbols.h"
#include "ui/Theme.h"

using namespace std::chrono_literals;

namespace {
QUrl viewUrl()
{
    return QUrl(QStringLiteral("qrc:/Quorvane/LoadingIndicatorView.qml"));
}

// The strings go to the view as the "state" property, so a renamed string has to be changed in the
// view as well.
QString stateName(AppState::Kind kind)
{
    switch (kind) {
    case AppState::idle: return QStringLiteral("idle");
    case AppState::checkingPermissions: return QStringLiteral("checkingPermissions");
    case AppState::readingText: return QStringLiteral("readingText");
    case AppState::fixingGrammar: return QStringLiteral("fixingGrammar");
    case AppState::enhancingText: return QStringLiteral("enhancingText");
    case AppState::translating: return QStringLiteral("translating");
    case AppState::askAIProcessing: return QStringLiteral("askAIProcessing");
    case AppState::customShortcutProcessing: return QStringLiteral("customShortcutProcessing");
    case AppState::screenshotCapturing: return QStringLiteral("screenshotCapturing");
    case AppState::writingText: return QStringLiteral("writingText");
    case AppState::success: return QStringLiteral("success");
    case AppState::error: return QStringLiteral("error");
    }
    return QStringLiteral("idle");
}
} // namespace

// Only the working states from reading to writing pulse; idle, the permission check and the two
// final states stay still. Only success and error take a theme colour instead of white.
LoadingIndicatorController::Look LoadingIndicatorController::look(const AppState &state)
{
    const QColor white(Qt::white);
    switch (state.kind()) {
    case AppState::idle:
        return {symbolName("brain"), QStringLiteral("Working..."), white, false};
    case AppState::checkingPermissions:
        return {symbolName("lock.open"), QStringLiteral("Checking..."), white, false};
    case AppState::readingText:
        return {symbolName("doc.text.magnifyingglass"), QStringLiteral("Reading..."), white, true};
    case AppState::fixingGrammar:
        return {symbolName("text.cursor"), QStringLiteral("Fixing..."), white, true};
    case AppState::enhancingText:
        return {symbolName("wand.and.sparkles"), QStringLiteral("Improving..."), white, true};
    case AppState::translating:
        return {symbolName("character.book.closed"), QStringLiteral("Translating..."), white, true};
    case AppState::askAIProcessing:
        return {symbolName("sparkles"), QStringLiteral("Thinking..."), white, true};
    case AppState::customShortcutProcessing:
        return {symbolName("brain"), QStringLiteral("Working..."), white, true};
    case AppState::screenshotCapturing:
        return {symbolName("camera.viewfinder"), QStringLiteral("Capturing..."), white, true};
    case AppState::writingText:
        return {symbolName("pencil"), QStringLiteral("Writing..."), white, true};
    case AppState::success:
        return {symbolName("checkmark"), QStringLiteral("Done!"), Color::named(QStringLiteral("Success")), false};
    case AppState::error:
        return {symbolName("xmark"), QStringLiteral("Error"), Color::named(QStringLiteral("Error")), false};
    }
    // Reached only for a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new state is left out.
    return {symbolName("brain"), QStringLiteral("Working..."), white, false};
}

QVariantMap LoadingIndicatorController::content(const AppState &state)
{
    const Look l = look(state);
    return {{QStringLiteral("state"), stateName(state.kind())},
            {QStringLiteral("symbol"), l.symbol},
            {QStringLiteral("label"), l.label},
            {QStringLiteral("symbolColor"), l.symbolColor},
            {QStringLiteral("pulses"), l.pulses}};
}

LoadingIndicatorController::LoadingIndicatorController(FloatingPanelFactory *panels, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_panels(panels)
    , m_clock(clock)
{
}

LoadingIndicatorController::~LoadingIndicatorController()
{
    // Both callbacks capture this, so neither may stay scheduled once the object goes.
    cancel(m_hideTimer);
    cancel(m_fadeTimer);
}

// Built on the first call with the panels and clock the platform holds at that moment; the
// instance keeps those two pointers from then on.
LoadingIndicatorController &LoadingIndicatorController::shared()
{
    static LoadingIndicatorController instance(Platform::current().panels, Platform::current().clock);
    return instance;
}

// Takes the id by reference and zeroes it, because 0 means "not scheduled" to the checks here.
// Cancelling twice is therefore harmless.
void LoadingIndicatorController::cancel(Clock::TimerId &timer)
{
    if (timer)
        m_clock->cancel(timer);
    timer = 0;
}

void LoadingIndicatorController::show(const AppState &state)
{
    if (m_panel) {
        cancel(m_hideTimer);
        // A new action's indicator must not vanish with the previous one's fade-out.
        if (m_fadeTimer) {
            cancel(m_fadeTimer);
            m_panel->fadeTo(1, 0ms);
        }
        m_panel->setViewProperties({{QStringLiteral("content"), content(state)}});
        return;
    }
    if (!m_panels)
        return;
    m_panel = m_panels->create(viewUrl(), {{QStringLiteral("content"), content(state)}}, panelSize, panelSize);
    // Transparent before it is shown, so the fade-in starts from nothing instead of flashing at
    // full opacity.
    m_panel->fadeTo(0, 0ms);
    m_panel->show();
    m_panel->fadeTo(1, fadeInDuration, FloatingPanel::Easing::EaseOut);
}

// Uses the same view and size as show(), with the reading state as sample content. m_panel stays
// empty, so isUp() is still false afterwards.
void LoadingIndicatorController::prepare()
{
    if (m_panels)
        m_panels->prepare(viewUrl(), {{QStringLiteral("content"), content(AppState::readingText)}}, panelSize,
                          panelSize);
}

void LoadingIndicatorController::update(const AppState &state)
{
    if (m_panel)
        m_panel->setViewProperties({{QStringLiteral("content"), content(state)}});
}

void LoadingIndicatorController::showFinalState(const AppState &state)
{
    // Restarts the hold, so a second final state gets its full time. From the last call the panel
    // is held for 250 ms and fades for 200 ms, which takes it down after about 450 ms.
    cancel(m_hideTimer);
    update(state);
    m_hideTimer = m_clock->schedule(finalStateHold, this, [this] {
        m_hideTimer = 0;
        fadeOut();
    });
}

void LoadingIndicatorController::fadeOut()
{
    cancel(m_hideTimer);
    if (!m_panel)
        return;
    // A repeated call replaces the pending end of the fade, leaving one timer to destroy the
    // panel. Until that fires m_panel stays set, which is what lets show() rescue a fading
    // indicator.
    cancel(m_fadeTimer);
    FloatingPanel *fading = m_panel.get();
    fading->fadeTo(0, fadeOutDuration, FloatingPanel::Easing::EaseIn);
    m_fadeTimer = m_clock->schedule(fadeOutDuration, this, [this, fading] {
        m_fadeTimer = 0;
        // The captured pointer is only compared, never dereferenced: if m_panel is empty or holds
        // a different panel by now, there is nothing to take down here.
        if (m_panel.get() != fading)
            return;
        m_panel->hide();
        m_panel.reset();
    });
}

void LoadingIndicatorController::hide()
{
    cancel(m_hideTimer);
    cancel(m_fadeTimer);
    if (m_panel) {
        m_panel->hide();
        m_panel.reset();
    }
}
