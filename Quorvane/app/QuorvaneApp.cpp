/*
 * Builds the tray icon with its Quit menu, keeps the icon in step with the app model's state, and
 * loads the QML engine. start() does the work in a fixed order: menu, tray, model, first icon,
 * then fonts and engine. After that each state change runs updateTrayIcon(), which turns the state
 * into a name and the name into a cached icon. A delayed callback readies the notice windows.
 */
#include "QuorvaneApp.h"

#include "app/AppViewModel.h"
#include "app/LoadingIndicatorController.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "ui/ToastWindowController.h"
#include "platform/InstanceChannel.h"
#include "platform/Log.h"
#include "ui/SystemSymbols.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QSystemTrayIcon>

namespace {
// Late enough for the tray host to have embedded the icon: the start itself stays as quick.
constexpr std::chrono::milliseconds kPrepareNoticesAfter{200};
} // namespace

QuorvaneApp::QuorvaneApp(InstanceChannel *instanceChannel, QObject *parent)
    : QObject(parent), m_instanceChannel(instanceChannel)
{
}

// Defaulted here and not in the header, where the menu, tray and engine types are only declared:
// unique_ptr needs the complete types to delete them. Members go in reverse order, so the tray is
// destroyed before the menu it points to.
QuorvaneApp::~QuorvaneApp() = default;

// "MenuBarIcon" is returned without symbolName() because updateTrayIcon() compares against that
// exact text to pick the bundled image over a rendered symbol.
QString QuorvaneApp::menuBarSymbolName(const AppState &state)
{
    switch (state.kind()) {
    case AppState::idle:
        return QStringLiteral("MenuBarIcon");
    case AppState::checkingPermissions:
    case AppState::readingText:
        return symbolName("text.magnifyingglass");
    case AppState::fixingGrammar:
        return symbolName("text.cursor");
    case AppState::enhancingText:
        return symbolName("wand.and.sparkles");
    case AppState::translating:
        return symbolName("character.book.closed");
    case AppState::askAIProcessing:
        return symbolName("sparkles");
    case AppState::customShortcutProcessing:
        return symbolName("wand.and.stars");
    case AppState::screenshotCapturing:
        return symbolName("camera.viewfinder");
    case AppState::writingText:
        return symbolName("pencil");
    case AppState::success:
        return symbolName("checkmark.circle.fill");
    case AppState::error:
        return symbolName("exclamationmark.triangle.fill");
    }
    return QStringLiteral("MenuBarIcon");
}

bool QuorvaneApp::start()
{
    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(QStringLiteral("Quit Quorvane"), qApp, &QCoreApplication::quit);
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setContextMenu(m_menu.get());
    m_tray->setToolTip(QStringLiteral("Quorvane"));

    AppViewModel &model = AppViewModel::shared(); // registers the hot keys
    connect(&model, &AppViewModel::stateChanged, this, &QuorvaneApp::updateTrayIcon);
    // The signal reports only later changes, so the first icon is set by hand, before the tray is
    // shown. m_tray must exist by now, since updateTrayIcon() uses it unchecked.
    updateTrayIcon();
    m_tray->show();

    if (m_instanceChannel) {
        connect(m_instanceChannel, &InstanceChannel::messageReceived, this, [](const QString &message) {
            if (message == QLatin1String("activate"))
                qCInfo(lcGeneral, "Activation requested by a second start");
        });
    }

    registerThemeFonts();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->load(QUrl(QStringLiteral("qrc:/Quorvane/BootProbe.qml")));
    // The notices' first panels cost a QML engine, compiled views, fonts and images (over 10 ms, far
    // more on a busy machine): paid once the tray is up and idle rather than by the first action.
    Platform::current().clock->schedule(kPrepareNoticesAfter, this, [] {
        LoadingIndicatorController::shared().prepare();
        ToastWindowController::shared().prepare();
    });
    // A view that failed to load leaves no root object. The tray is already visible at this point,
    // even when the result is false.
    return !m_engine->rootObjects().isEmpty();
}

void QuorvaneApp::updateTrayIcon()
{
    const QString name = menuBarSymbolName(AppViewModel::shared().state());
    const QColor ink = m_tray->contextMenu() ? m_tray->contextMenu()->palette().color(QPalette::WindowText) : Qt::black;
    // The ink is part of the key, so a changed palette gets its own rendering at the next state
    // change. The pencil in opaque black, for example, is stored under its symbol name followed by
    // "/#ff000000".
    const QString key = name + u'/' + ink.name(QColor::HexArgb);
    auto it = m_icons.constFind(key);
    if (it == m_icons.constEnd()) {
        QIcon icon = name == u"MenuBarIcon"
            ? QIcon(QStringLiteral(":/images/MenuBarIcon.svg"))
            : QIcon(QPixmap::fromImage(SystemSymbols::render(name, ink, QSize(44, 44))));
        it = m_icons.insert(key, icon);
    }
    m_tray->setIcon(*it);
}
