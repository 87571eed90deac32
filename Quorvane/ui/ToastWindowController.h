#pragma once

#include "platform/Clock.h"
#include "platform/FloatingPanel.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

enum class ToastType { success, error, info };

// What each type shows and how long it stays before fading out.
QString toastSymbol(ToastType type);
QColor toastColor(ToastType type);
std::chrono::milliseconds toastDuration(ToastType type);
// How long a toast stays: its type's time, longer when a detail sentence needs more to be read.
std::chrono::milliseconds toastStay(ToastType type, const QString &message, const QString &detail);

// The one toast on screen: a short message in a floating pill that goes away by itself. A new toast
// replaces the one on screen at once, except an error that carries a sentence: that one keeps the
// screen for its whole stay, and what comes meanwhile waits for it (of the toasts waiting, only such
// errors and the newest other one are kept).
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
    struct Toast {
        QString message;
        ToastType type;
        QString detail;
    };
    void present(const Toast &toast);
    void stayEnded();
    void fadeOut();
    void cancelTimers();
    static bool heldUntilRead(const Toast &toast) { return toast.type == ToastType::error && !toast.detail.isEmpty(); }

    FloatingPanelFactory *m_panels;
    Clock *m_clock;
    std::unique_ptr<FloatingPanel> m_panel;
    Clock::TimerId m_dismissTimer = 0;
    Clock::TimerId m_fadeTimer = 0;
    bool m_holding = false; // the toast on screen is an error with a sentence, within its stay
    QList<Toast> m_waiting;
};
