#pragma once

#include "platform/Clock.h"
#include "platform/FloatingPanel.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <memory>

class SimpleSTTService;

// The small black panel in the middle of the screen while dictation records or transcribes. It
// follows the service's state: up while recording or transcribing, faded out and dropped at idle.
class STTWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds fadeDuration{200};
    static constexpr QSize minimumSize{180, 44};

    STTWindowController(FloatingPanelFactory *panels, Clock *clock, SimpleSTTService *service,
                        QObject *parent = nullptr);
    ~STTWindowController() override;
    static STTWindowController &shared();

    // Puts up a fresh panel (any panel up is removed first).
    void show();
    // The panel on screen (also while it fades out), else null.
    FloatingPanel *panel() const { return m_panel.get(); }

    // "%d:%02d" of whole minutes and the remaining whole seconds; minutes do not wrap into hours.
    static QString formatDuration(double seconds);

private:
    void setupStateObserver();
    void handleStateChange();
    QVariantMap viewProperties() const;
    void removePanel();

    FloatingPanelFactory *m_panels;
    Clock *m_clock;
    SimpleSTTService *m_service;
    std::unique_ptr<FloatingPanel> m_panel;
    quint64 m_panelGeneration = 0;
    Clock::TimerId m_fadeTimer = 0;
    bool m_isSetup = false;
};
