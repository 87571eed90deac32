/*
 * Shows one toast at a time in a floating panel and drives its life with timers on the given
 * clock. show() either presents a toast or queues it, depending on m_holding. present() replaces
 * the panel and schedules stayEnded(), which presents the next waiting toast or, with none left,
 * starts the fade that ends in the panel's removal. A timer id of 0 means that nothing is pending.
 */
#include "ToastWindowController.h"

#include "SystemSymbols.h"
#include "Theme.h"
#include "platform/Platform.h"

using namespace std::chrono_literals;

QString toastSymbol(ToastType type)
{
    switch (type) {
    case ToastType::success:
        return symbolName("checkmark.circle.fill");
    case ToastType::error:
        return symbolName("xmark.circle.fill");
    case ToastType::info:
        break;
    }
    return symbolName("info.circle.fill");
}

QColor toastColor(ToastType type)
{
    switch (type) {
    case ToastType::success:
        return Color::named(QStringLiteral("Success"));
    case ToastType::error:
        return Color::named(QStringLiteral("Error"));
    case ToastType::info:
        break;
    }
    return colorFromHex(u"007AFF"); // the system blue
}

std::chrono::milliseconds toastDuration(ToastType type)
{
    return type == ToastType::success ? 1500ms : 2500ms;
}

std::chrono::milliseconds toastStay(ToastType type, const QString &message, const QString &detail)
{
    if (detail.isEmpty())
        return toastDuration(type);
    // A second to notice it, then about 200 words a minute.
    const auto reading = 1000ms + 50ms * (message.size() + detail.size());
    // With 80 characters in all, reading takes 1000 + 80 * 50 = 5000 ms and wins over an error's
    // 2500; with 20 it takes 2000, so the 2500 stand.
    return std::max(toastDuration(type), std::chrono::duration_cast<std::chrono::milliseconds>(reading));
}

static QUrl viewUrl()
{
    return QUrl(QStringLiteral("qrc:/Quorvane/ToastView.qml"));
}

static QVariantMap viewProperties(const QString &message, ToastType type, const QString &detail = {})
{
    return {{QStringLiteral("message"), message},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("symbol"), toastSymbol(type)},
            {QStringLiteral("symbolColor"), toastColor(type)}};
}

ToastWindowController::ToastWindowController(FloatingPanelFactory *panels, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_panels(panels)
    , m_clock(clock)
{
}

ToastWindowController::~ToastWindowController()
{
    // The pending callbacks use this object, so they must not outlive it.
    cancelTimers();
}

ToastWindowController &ToastWindowController::shared()
{
    // The panels and clock are taken from the platform once, on the first call, so the platform
    // has to be installed before it.
    static ToastWindowController instance(Platform::current().panels, Platform::current().clock);
    return instance;
}

void ToastWindowController::cancelTimers()
{
    if (m_dismissTimer)
        m_clock->cancel(m_dismissTimer);
    if (m_fadeTimer)
        m_clock->cancel(m_fadeTimer);
    m_dismissTimer = m_fadeTimer = 0;
}

void ToastWindowController::prepare()
{
    if (m_panels)
        m_panels->prepare(viewUrl(), viewProperties(QStringLiteral("Text improved!"), ToastType::success), minimumSize);
}

void ToastWindowController::show(const QString &message, ToastType type, const QString &detail)
{
    const Toast toast{message, type, detail};
    // Only the error on screen makes others wait. If toasts A and then B arrive, both without a
    // held error's detail, B pushes A out.
    if (m_holding) {
        // Waiting toasts are outdated by a newer one, but an unread error is not.
        m_waiting.removeIf([](const Toast &t) { return !heldUntilRead(t); });
        // Appending after the removal means a toast that is not held can only be last in the
        // queue, so the queue is empty once it is on screen.
        m_waiting.append(toast);
        return;
    }
    present(toast);
}

void ToastWindowController::present(const Toast &toast)
{
    // The old toast goes at once, whatever phase it is in; its pending fade never touches the new one.
    cancelTimers();
    if (m_panel) {
        m_panel->hide();
        m_panel.reset();
    }
    m_holding = false;
    if (!m_panels)
        return;

    m_panel = m_panels->create(viewUrl(), viewProperties(toast.message, toast.type, toast.detail), minimumSize);
    // Made transparent before it is shown, so that the fade-in starts from nothing instead of a
    // flash at full opacity.
    m_panel->fadeTo(0, 0ms);
    m_panel->show();
    m_panel->fadeTo(1, fadeInDuration);
    m_holding = heldUntilRead(toast);

    // Counted from the show, so the fade-in is part of the stay.
    m_dismissTimer = m_clock->schedule(toastStay(toast.type, toast.message, toast.detail), this, [this] {
        // This timer has fired; clearing its id first keeps cancelTimers(), reached through
        // present(), from cancelling a spent one.
        m_dismissTimer = 0;
        stayEnded();
    });
}

void ToastWindowController::stayEnded()
{
    // Released before the fade, so a toast that comes during the fade replaces this one at once.
    m_holding = false;
    if (m_waiting.isEmpty()) {
        fadeOut();
        return;
    }
    present(m_waiting.takeFirst());
}

void ToastWindowController::fadeOut()
{
    if (!m_panel)
        return;
    // Kept to recognise the panel when the timer fires: it is only compared there, and a different
    // panel is left alone.
    FloatingPanel *fading = m_panel.get();
    fading->fadeTo(0, fadeOutDuration);
    m_fadeTimer = m_clock->schedule(fadeOutDuration, this, [this, fading] {
        m_fadeTimer = 0;
        if (m_panel.get() != fading)
            return;
        m_panel->hide();
        m_panel.reset();
    });
}
