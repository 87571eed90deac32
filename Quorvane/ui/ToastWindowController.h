#pragma once

#include "platform/Clock.h"
#include "platform/FloatingPanel.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <memory>

enum class ToastType { success, error, info };

// What each type shows and how long it stays before fading out.
QString toastSymbol(ToastType type);
QColor toastColor(ToastType type);
std::chrono::milliseconds toastDuration(ToastType type);

// The one toast on screen: a short message in a floating pill that goes away by itself. A new toast
// replaces the one on screen at once; there is no queue.
class ToastWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds fadeInDuration{200};
    static constexpr std::chrono::milliseconds fadeOutDuration{300};
    static constexpr QSize minimumSize{160, 44};

    ToastWindowController(FloatingPanelFactory *panels, Clock *clock, QObject *parent = nullptr);
    ~ToastWindowController() override;
    // Built on first use from the installed platform.
    static ToastWindowController &shared();

    // detail: a sentence shown under the message (what happened, what to do), or none.
    void show(const QString &message, ToastType type, const QString &detail = {});
    // Readies the panel machinery ahead of the first toast; shows nothing.
    void prepare();

    // The toast's panel while one is shown (also while it fades out), else null.
    FloatingPanel *panel() const { return m_panel.get(); }

private:
    void fadeOut();
    void cancelTimers();

    FloatingPanelFactory *m_panels;
    Clock *m_clock;
    std::unique_ptr<FloatingPanel> m_panel;
    Clock::TimerId m_dismissTimer = 0;
    Clock::TimerId m_fadeTimer = 0;
};
