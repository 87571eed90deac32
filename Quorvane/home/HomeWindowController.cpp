/*
 * Keeps at most one home window with its root model, and reaches it through a shared pointer the
 * application installs. showWindow either builds the pair or raises the existing window and asks
 * its model, by notification, to switch tabs. appViewModel and authViewModel must be set before
 * the first showWindow. When the window reports that it closed, both objects are given up and the
 * next showWindow starts afresh.
 */
#include "HomeWindowController.h"

#include "home/HomeViewModel.h"
#include "platform/AppWindow.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QVariantMap>

namespace {
// Not owned: whoever made the controller destroys it.
HomeWindowController *g_shared = nullptr;
}

HomeWindowController::HomeWindowController(AppWindowFactory *windows, NotificationCenter *notifications,
                                           RootFactory makeRoot, QObject *parent)
    : QObject(parent), m_windows(windows), m_notifications(notifications), m_makeRoot(std::move(makeRoot))
{
}

HomeWindowController::~HomeWindowController()
{
    // Only the installed controller clears the pointer, so destroying another instance leaves
    // shared() working.
    if (g_shared == this)
        g_shared = nullptr;
}

HomeWindowController &HomeWindowController::shared()
{
    if (!g_shared)
        qFatal("HomeWindowController::shared() used before the application set it up");
    return *g_shared;
}

void HomeWindowController::setShared(HomeWindowController *controller)
{
    g_shared = controller;
}

void HomeWindowController::showWindow(HomeTab tab)
{
    if (m_window) {
        m_window->showAndActivate();
        // The variant must hold a HomeTab and not its title, since requestedHomeTab accepts only
        // that exact type.
        if (m_notifications)
            m_notifications->post(homeTabChangeRequested, {{homeTabUserInfoKey, QVariant::fromValue(tab)}});
        return;
    }
    if (!appViewModel || !authViewModel) {
        qCCritical(lcGeneral, "HomeWindowController: ViewModels not set");
        return;
    }
    // The root comes first because the view receives its pointer as the initial property "home".
    m_root = m_makeRoot(tab, appViewModel, authViewModel);
    AppWindowOptions options;
    options.title = QStringLiteral("Quorvane");
    options.contentSize = QSize(1200, 750);
    options.minimumSize = QSize(int(minimumWidth), int(minimumHeight));
    m_window = m_windows->create(QUrl(QStringLiteral("qrc:/Quorvane/HomeView.qml")),
                                 {{QStringLiteral("home"), QVariant::fromValue<QObject *>(m_root.get())}}, options);
    connect(m_window.get(), &AppWindow::closed, this, &HomeWindowController::windowWillClose);
    m_window->center();
    m_window->showAndActivate();
    qCInfo(lcGeneral, "Home window opened on %s", Log::publicText(homeTabTitle(tab)).constData());
    m_root->start();
}

QSizeF HomeWindowController::windowWillResize(const QSizeF &proposed) const
{
    // Each side is raised on its own: with the default minimums, 1000 x 700 becomes 1200 x 700.
    return QSizeF(qMax(proposed.width(), minimumWidth), qMax(proposed.height(), minimumHeight));
}

void HomeWindowController::windowWillClose()
{
    // Called from inside the window's own close handling: both go on the next turn, the view first,
    // so no binding outlives the model it reads.
    m_window.release()->deleteLater();
    // With both pointers released, hasWindow() is false at once, so a showWindow before the
    // deletion builds a new pair.
    m_root.release()->deleteLater();
}
