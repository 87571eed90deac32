#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>

// An ordinary top-level window of ours (the home window): titled, resizable, managed by the
// window manager. Created hidden.
class AppWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Centres the window on the screen; done once, when it is first shown.
    virtual void center() = 0;
    // Shows the window, raises it above the others and gives it the keyboard focus.
    virtual void showAndActivate() = 0;
    virtual bool isVisible() const = 0;
    virtual QSize size() const = 0;
    // The hosted view's root object (null when it failed to load).
    virtual QObject *rootObject() const = 0;
    // The content area in desktop coordinates (logical pixels).
    virtual void setGeometry(const QRect &rect) { Q_UNUSED(rect) }
    virtual QRect geometry() const { return QRect(QPoint(), size()); }
    // Takes the window off screen without a closed() signal (the owner closes it itself).
    virtual void hide() {}

Q_SIGNALS:
    // The user closed the window. It is hidden; its owner releases it.
    void closed();
};

struct AppWindowOptions {
    QString title;
    QSize contentSize;
    QSize minimumSize;
    // Above normal windows, like a palette.
    bool floating = false;
    // The user cannot resize it; the owner still can (setGeometry).
    bool fixedSize = false;
    // The content takes the view's implicit size (contentSize until it is known) and follows it.
    bool fitContent = false;
};

class AppWindowFactory {
public:
    virtual ~AppWindowFactory() = default;
    // A hidden window hosting the QML view at url, its root item given properties at creation.
    virtual std::unique_ptr<AppWindow> create(const QUrl &view, const QVariantMap &properties,
                                              const AppWindowOptions &options) = 0;
};
