#pragma once

#include "app/AppState.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <memory>

class QMenu;
class QQmlApplicationEngine;
class QSystemTrayIcon;
class InstanceChannel;

// The application: the tray icon that follows the app model's state, its menu, and the QML
// engine the floating views run in.
class QuorvaneApp : public QObject {
    Q_OBJECT
public:
    explicit QuorvaneApp(InstanceChannel *instanceChannel, QObject *parent = nullptr);
    ~QuorvaneApp() override;

    // Shows the tray and registers the hot keys, then loads the QML engine before the first action
    // can need it. False when the views cannot be loaded.
    bool start();

    // The tray icon for a state: a symbol name, or "MenuBarIcon" for our own idle image.
    static QString menuBarSymbolName(const AppState &state);

    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu.get(); }

private:
    void updateTrayIcon();

    InstanceChannel *m_instanceChannel;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QHash<QString, QIcon> m_icons; // rendered once per symbol and ink: every action changes state several times
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
