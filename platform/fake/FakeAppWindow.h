/*
 * Turns calls on a window into fields and counters that can be read back. The factory gives
 * ownership to the caller and keeps only a guarded pointer, so a window can be inspected for as
 * long as its owner keeps it.
 */
#pragma once

#include "platform/AppWindow.h"

#include <QList>
#include <QPointer>

// Records what was asked of it; close() plays the user closing it.
class FakeAppWindow : public AppWindow {
    Q_OBJECT
public:
    FakeAppWindow(QUrl view, QVariantMap properties, AppWindowOptions options)
        : view(std::move(view)), properties(std::move(properties)), options(std::move(options))
    {
    }
    void center() override { ++centerCalls; }
    void showAndActivate() override
    {
        ++activateCalls;
        visible = true;
    }
    bool isVisible() const override { return visible; }
    // Until setGeometry() has given a valid rect, the content size asked for at creation stands
    // in.
    QSize size() const override { return frame.isValid() ? frame.size() : options.contentSize; }
    QObject *rootObject() const override { return nullptr; }
    void setGeometry(const QRect &rect) override { frame = rect; }
    QRect geometry() const override { return frame.isValid() ? frame : QRect(QPoint(), options.contentSize); }
    void hide() override
    {
        visible = false;
        ++hideCalls;
    }

    void close()
    {
        // Cleared before the signal, so slots of closed() already see a hidden window; hideCalls
        // stays as it was.
        visible = false;
        Q_EMIT closed();
    }

    QUrl view;
    QVariantMap properties;
    AppWindowOptions options;
    int centerCalls = 0;
    int activateCalls = 0;
    int hideCalls = 0;
    bool visible = false;
    QRect frame;
};

class FakeAppWindowFactory : public AppWindowFactory {
public:
    std::unique_ptr<AppWindow> create(const QUrl &view, const QVariantMap &properties,
                                      const AppWindowOptions &options) override
    {
        auto window = std::make_unique<FakeAppWindow>(view, properties, options);
        created << window.get();
        return window;
    }
    // Null when nothing was created, and also when the newest window has been deleted, as its
    // QPointer then clears itself.
    FakeAppWindow *last() const { return created.isEmpty() ? nullptr : created.last().data(); }

    QList<QPointer<FakeAppWindow>> created;
};
