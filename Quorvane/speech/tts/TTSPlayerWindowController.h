#pragma once

#include "TTSPlayerPresenter.h"
#include "platform/Clock.h"
#include "platform/FloatingPanel.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <memory>
#include <optional>

class TTSCoordinator;

// The floating player: one interactive panel in the top-right corner of the screen the user works
// on, built once and kept. The read-aloud action shows it before every reading; only its close
// button hides it, so it stays on screen after a reading ends.
class TTSPlayerWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int panelWidth = 320;
    static constexpr int screenMargin = 20;
    static constexpr std::chrono::milliseconds fadeInDuration{200};
    static constexpr std::chrono::milliseconds fadeOutDuration{150};

    TTSPlayerWindowController(FloatingPanelFactory *panels, Clock *clock, TTSCoordinator *coordinator,
                              QObject *parent = nullptr);
    ~TTSPlayerWindowController() override;
    // Built on first use from the installed platform, over the shared coordinator.
    static TTSPlayerWindowController &shared();

    // Where a panel of the given width goes in an available area (y downwards): 20 from its right
    // edge and 20 below its top.
    static QPoint positionTopRight(const QRect &available, int width = panelWidth);

    // Back to the top-right corner, transparent, on screen, then a fade-in. Again while shown too.
    void show();
    // A fade-out, then off screen; the panel is kept for the next show.
    void hide();

    // Where the player is while it shows (not while it fades out): its card's left edge, top and
    // width, with the height of the whole panel. None while hidden.
    std::optional<QRect> shownFrame() const;

    FloatingPanel *panel() const { return m_panel.get(); }
    TTSPlayerPresenter *presenter() const { return m_presenter; }

private:
    Clock *m_clock;
    TTSPlayerPresenter *m_presenter;
    std::unique_ptr<FloatingPanel> m_panel;
    Clock::TimerId m_hideTimer = 0;
};
