#pragma once

#include "platform/RegionOverlay.h"

#include <QPointer>

class Clock;
class QQmlEngine;
class QQuickView;
class QScreen;

// The region overlay on X11: a Qt Quick window the window manager never manages (override
// redirect), on top, covering one screen. Once it is on screen it takes the keyboard and pointer
// grabs, so keys and clicks reach only it until it closes; the crosshair is its own cursor.
class QuickRegionOverlay : public RegionOverlay {
    Q_OBJECT
public:
    QuickRegionOverlay(QQmlEngine *engine, Clock *clock, QScreen *screen, const QUrl &view,
                       const QVariantMap &properties);
    ~QuickRegionOverlay() override;

    void show() override;
    void close() override;
    bool isShown() const override { return m_shown; }
    QRect screenGeometry() const override { return m_geometry; }

    QQuickView *window() const { return m_view; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeGrabs();
    void releaseGrabs();

    QQuickView *m_view;
    Clock *m_clock;
    QRect m_geometry;
    bool m_shown = false;
    bool m_grabbed = false;
    bool m_pressed = false;
    int m_grabAttempts = 0;
};

class QuickRegionOverlayFactory : public RegionOverlayFactory {
public:
    QuickRegionOverlayFactory(QQmlEngine *engine, Clock *clock) : m_engine(engine), m_clock(clock) {}
    std::unique_ptr<RegionOverlay> create(QScreen *screen, const QUrl &view, const QVariantMap &properties) override;

private:
    QQmlEngine *m_engine;
    Clock *m_clock;
};
