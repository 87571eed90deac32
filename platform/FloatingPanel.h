#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <memory>

// A small notice window floating above everything (toasts, the progress indicator): borderless,
// never activated, never focused, click-through, on every desktop, centred on the screen the user
// works on. Each notice builds a new panel and drops it when done; nothing is reused.
//
// An interactive panel (FloatingPanelFactory::createInteractive) is the same kind of window that the
// user works with: it takes clicks but never the focus or the keyboard, sits where moveTo puts it,
// is as large as its view's implicit size (its top-left corner stays put when that changes), moves
// when the user drags its card, and is kept between shows.
class FloatingPanel : public QObject {
    Q_OBJECT
public:
    using Duration = std::chrono::milliseconds;
    enum class Easing { Default, EaseIn, EaseOut };

    // Shows the panel centred, at its current opacity, without taking focus.
    virtual void show() = 0;
    // Takes the panel off screen at once.
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;

    // Animates the window's opacity where the desktop can blend windows; sets it at once elsewhere.
    // Callers own the timing: they schedule what follows a fade on their Clock.
    virtual void fadeTo(qreal opacity, Duration duration, Easing easing = Easing::Default) = 0;
    // The opacity last asked for (the end value of a running fade).
    virtual qreal opacity() const = 0;

    // Sets properties of the hosted view's root item (what it shows).
    virtual void setViewProperties(const QVariantMap &properties) = 0;
    virtual QSize size() const = 0;

    // Interactive panels. The available area (without docks and panels) of the screen the user
    // works on, in global coordinates, y downwards.
    virtual QRect workingArea() const = 0;
    // Puts the top-left corner of the view's card (its item named "card") at a global position.
    virtual void moveTo(QPoint topLeft) = 0;
    // Where the card's top-left corner is now, also after the user dragged it.
    virtual QPoint position() const = 0;
};

class FloatingPanelFactory {
public:
    virtual ~FloatingPanelFactory() = default;

    // A hidden panel hosting the QML view at url, its root item given properties. With a valid
    // fixedSize the panel has that size; otherwise it fits the view's implicit size, never below
    // minimumSize.
    virtual std::unique_ptr<FloatingPanel> create(const QUrl &view, const QVariantMap &properties,
                                                  QSize minimumSize, QSize fixedSize = {}) = 0;
    // A hidden interactive panel hosting the QML view at url (see FloatingPanel).
    virtual std::unique_ptr<FloatingPanel> createInteractive(const QUrl &view, const QVariantMap &properties) = 0;
    // Does ahead of time, unseen, what the first create of that view would otherwise pay for (loading
    // and compiling views, fonts, images), so the first notice costs what later ones do.
    virtual void prepare(const QUrl &view, const QVariantMap &properties, QSize minimumSize, QSize fixedSize = {})
    {
        Q_UNUSED(view) Q_UNUSED(properties) Q_UNUSED(minimumSize) Q_UNUSED(fixedSize)
    }
};
