#pragma once

#include "app/AppState.h"
#include "platform/Clock.h"
#include "platform/FloatingPanel.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <memory>

// The small floating pill that follows an action's state: one symbol and one word, pulsing while the
// action works, then "Done!" or "Error" and a fade a quarter of a second later. It never takes focus.
// The app model decides which operation each state change calls.
class LoadingIndicatorController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds fadeInDuration{150};
    static constexpr std::chrono::milliseconds finalStateHold{250};
    static constexpr std::chrono::milliseconds fadeOutDuration{200};
    static constexpr QSize panelSize{220, 56};

    // What the pill shows for a state.
    struct Look {
        QString symbol;
        QString label;
        QColor symbolColor;
        bool pulses;
    };
    static Look look(const AppState &state);
    // The view's content for a state: state, symbol, label, symbolColor, pulses.
    static QVariantMap content(const AppState &state);

    LoadingIndicatorController(FloatingPanelFactory *panels, Clock *clock, QObject *parent = nullptr);
    ~LoadingIndicatorController() override;
    static LoadingIndicatorController &shared();

    // Brings the indicator up for state, or changes what the one that is up shows (no fade-in, no
    // re-centring). Also rescues an indicator that is fading out: back to full opacity, kept up.
    void show(const AppState &state);
    // Changes what the indicator shows; nothing when none is up.
    void update(const AppState &state);
    // Shows success or error and fades out finalStateHold later.
    void showFinalState(const AppState &state);
    // Fades out over fadeOutDuration, then takes the indicator down.
    void fadeOut();
    // Takes the indicator down at once.
    void hide();
    // Readies the panel machinery ahead of the first action; shows nothing.
    void prepare();

    bool isUp() const { return m_panel != nullptr; }
    FloatingPanel *panel() const { return m_panel.get(); }

private:
    void cancel(Clock::TimerId &timer);

    FloatingPanelFactory *m_panels;
    Clock *m_clock;
    std::unique_ptr<FloatingPanel> m_panel;
    Clock::TimerId m_hideTimer = 0; // the delayed fade-out after a final state
    Clock::TimerId m_fadeTimer = 0; // the end of a running fade-out
};
