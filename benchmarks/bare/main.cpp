// The smallest app of the same shape as Quorvane: tray icon, context menu, and a hidden QML window.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/tray.svg")));
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("bare"));
    tray.show();
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Hidden.qml")));
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}
