// The smallest app of the same shape as Quorvane: tray icon, context menu, and a hidden QML window;
// with --window, a shown one of the home window's size instead.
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
    const bool shown = app.arguments().contains(QStringLiteral("--window"));
    engine.load(QUrl(shown ? QStringLiteral("qrc:/Shown.qml") : QStringLiteral("qrc:/Hidden.qml")));
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}
