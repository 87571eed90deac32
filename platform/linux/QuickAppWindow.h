/*
 * Declares a window showing one QML view and the factory that opens such windows on a given
 * engine. Neither class owns the engine, and the window's destructor still uses it, so it has to
 * outlive them.
 */
#pragma once

#include "platform/AppWindow.h"

class QQmlEngine;
class QQuickView;

// A normal, managed Qt Quick window on the application's QML engine.
class QuickAppWindow : public AppWindow {
    Q_OBJECT
public:
    QuickAppWindow(QQmlEngine *engine, const QUrl &view, const QVariantMap &properties,
                   const AppWindowOptions &options);
    ~QuickAppWindow() override;

    void center() override;
    void showAndActivate() override;
    bool isVisible() const override;
    QSize size() const override;
    QObject *rootObject() const override;
    void setGeometry(const QRect &rect) override;
    QRect geometry() const override;
    void hide() override;

    // The window keeps ownership; callers must not delete the view or hold it longer than the
    // window.
    QQuickView *view() const { return m_view; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void releaseMemory(QQmlEngine *engine);
    void fitToContent();

    // Has no parent; the destructor deletes it.
    QQuickView *m_view;
    // When set, setGeometry() pins both size limits to each new size.
    bool m_fixedSize = false;
};

class QuickAppWindowFactory : public AppWindowFactory {
public:
    explicit QuickAppWindowFactory(QQmlEngine *engine) : m_engine(engine) {}
    std::unique_ptr<AppWindow> create(const QUrl &view, const QVariantMap &properties,
                                      const AppWindowOptions &options) override;

private:
    QQmlEngine *m_engine;
};
