#pragma once

#include "platform/FloatingPanel.h"

#include <QPointer>
#include <QRectF>

class ActiveWindow;
class QQmlEngine;
class QQuickItem;
class QQuickView;
class QPropertyAnimation;

// A Qt Quick window made a floating notice. On X11 it is an override-redirect window: the window
// manager never manages, focuses or stacks it under a desktop, so it shows on every desktop, above
// normal windows, and cannot take the keyboard from the application the user works in. Input passes
// through it, unless it is interactive: then it takes clicks, and a press on its card that no control
// takes drags the window (the window manager never moves an override-redirect window, so we do).
// With a compositor the view's transparent margins and its fades are real; without one the window
// is cut to the view's pill or card (an item named "pill" or "card") and fades are instant.
class QuickFloatingPanel : public FloatingPanel {
    Q_OBJECT
public:
    enum class Mode { notice, interactive };

    QuickFloatingPanel(QQmlEngine *engine, ActiveWindow *activeWindow, bool compositing, const QUrl &view,
                       const QVariantMap &properties, QSize minimumSize, QSize fixedSize, Mode mode = Mode::notice);
    ~QuickFloatingPanel() override;

    void show() override;
    void hide() override;
    bool isVisible() const override;
    void fadeTo(qreal opacity, Duration duration, Easing easing) override;
    qreal opacity() const override { return m_opacity; }
    void setViewProperties(const QVariantMap &properties) override;
    QSize size() const override;
    QRect workingArea() const override;
    void moveTo(QPoint topLeft) override;
    QPoint position() const override;

    QQuickView *window() const { return m_view; }

private:
    void updateMask();
    void updateVisibility();
    void fitToContent();
    QQuickItem *shapeItem() const;
    QPoint cardOffset() const;

    QQuickView *m_view = nullptr;
    Mode m_mode;
    QPointer<QPropertyAnimation> m_fade;
    ActiveWindow *m_activeWindow;
    bool m_compositing;
    qreal m_opacity = 1.0;
    bool m_shown = false;
    QRectF m_maskRect;
};

class QuickFloatingPanelFactory : public FloatingPanelFactory {
public:
    // activeWindow may be null (the pointer's screen, else the primary one, is used).
    explicit QuickFloatingPanelFactory(ActiveWindow *activeWindow = nullptr);
    ~QuickFloatingPanelFactory() override;

    std::unique_ptr<FloatingPanel> create(const QUrl &view, const QVariantMap &properties, QSize minimumSize,
                                          QSize fixedSize = {}) override;
    std::unique_ptr<FloatingPanel> createInteractive(const QUrl &view, const QVariantMap &properties) override;
    void prepare(const QUrl &view, const QVariantMap &properties, QSize minimumSize, QSize fixedSize = {}) override;

    // The application's one QML engine (not owned). Without one the factory makes its own.
    void setEngine(QQmlEngine *engine) { m_sharedEngine = engine; }

    // Whether a compositing manager runs on the X display (false off X11).
    static bool compositorRunning();

private:
    QQmlEngine *engine();

    ActiveWindow *m_activeWindow;
    QQmlEngine *m_engine = nullptr;
    QQmlEngine *m_sharedEngine = nullptr;
};
