#pragma once

#include "home/HomeTab.h"

#include <QObject>
#include <QSizeF>
#include <functional>
#include <memory>

class AppViewModel;
class AppWindow;
class AppWindowFactory;
class HomeSession;
class HomeViewModel;
class NotificationCenter;

// Owns the home window: makes it on demand around a new root view model, brings it forward when
// asked again (switching its page through "homeTabChangeRequested"), and forgets it when closed.
class HomeWindowController : public QObject {
    Q_OBJECT
public:
    // Builds the root view model of a new window.
    using RootFactory = std::function<std::unique_ptr<HomeViewModel>(HomeTab, AppViewModel *, HomeSession *)>;

    HomeWindowController(AppWindowFactory *windows, NotificationCenter *notifications, RootFactory makeRoot,
                         QObject *parent = nullptr);
    ~HomeWindowController() override;
    static HomeWindowController &shared();
    // The composition root installs the one shared controller.
    static void setShared(HomeWindowController *controller);

    AppViewModel *appViewModel = nullptr;
    HomeSession *authViewModel = nullptr;
    qreal minimumWidth = 1200;
    qreal minimumHeight = 600;

    void showWindow(HomeTab tab);
    bool hasWindow() const { return m_window != nullptr; }
    AppWindow *window() const { return m_window.get(); }
    HomeViewModel *rootViewModel() const { return m_root.get(); }

    // The size a resize may take: never below the minimum.
    QSizeF windowWillResize(const QSizeF &proposed) const;

private:
    void windowWillClose();

    AppWindowFactory *m_windows;
    NotificationCenter *m_notifications;
    RootFactory m_makeRoot;
    std::unique_ptr<HomeViewModel> m_root;
    std::unique_ptr<AppWindow> m_window;
};
