#pragma once

#include "app/AppState.h"
#include "app/HomeWindowHandoff.h"
#include "home/HomeTab.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <memory>

class AppDelegate;
class HomeSession;
class HomeWindowController;
class QMenu;
class QQmlEngine;
class QSystemTrayIcon;
class InstanceChannel;

// The composition root of the running application: it wires every service, shows the tray icon
// that follows the app model's state and its menu, owns the home window's controller and the
// application delegate, and routes what a second start forwards (activation, links).
class QuorvaneApp : public QObject, public HomeWindowHandoff {
    Q_OBJECT
public:
    // engine: the one QML engine every view of ours runs in (home window and floating panels).
    QuorvaneApp(InstanceChannel *instanceChannel, QQmlEngine *engine, QObject *parent = nullptr);
    ~QuorvaneApp() override;

    // Shows the tray, registers the hot keys, warms the QML engine, then runs the launch sequence
    // (which opens the home window) and handles the links the program was started with.
    // False when the views cannot be loaded.
    bool start(const QStringList &launchUrls = {});

    // The tray icon for a state: a symbol name, or "MenuBarIcon" for our own idle image.
    static QString menuBarSymbolName(const AppState &state);

    // What a second start sends: "activate", or "open " followed by a link.
    static QString activateMessage() { return QStringLiteral("activate"); }
    static QString openMessage(const QString &url) { return QStringLiteral("open ") + url; }

    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu.get(); }
    HomeWindowController *homeWindow() const { return m_homeWindow.get(); }
    AppDelegate *delegate() const { return m_delegate.get(); }

    // The app model's way to the home window.
    void showTasks() override { showHomeWindow(HomeTab::todos); }

private:
    void updateTrayIcon();
    void rebuildMenu();
    void menuItemChosen(const QString &id);
    // The tray menu's Quit, and Ctrl+Q in the home window.
    void quit();
    void activate();
    // Hands the view models to the controller, then shows the window on tab.
    void showHomeWindow(HomeTab tab);
    void handleMessage(const QString &message);

    InstanceChannel *m_instanceChannel;
    QQmlEngine *m_engine;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QHash<QString, QIcon> m_icons; // rendered once per symbol and ink: every action changes state several times
    std::unique_ptr<HomeSession> m_session;
    std::unique_ptr<HomeWindowController> m_homeWindow;
    std::unique_ptr<AppDelegate> m_delegate;
};
