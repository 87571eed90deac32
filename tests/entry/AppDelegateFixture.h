// The application delegate over fakes: a local HTTP listener as the AI proxy (for the warm-up, sent
// on a real transport), the home window controller on fake windows, a fake account session, fake
// prompts and to-dos, and a toast controller on fake panels. Each test builds one; the hooks record
// what the delegate asked.
#pragma once

#include "app/AppViewModel.h"
#include "entry/AppDelegate.h"
#include "home/HomeSession.h"
#include "home/HomeViewModel.h"
#include "home/HomeWindowController.h"
#include "input/HotkeyService.h"
#include "net/QtHttpTransport.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemEvents.h"
#include "platform/fake/FakeAppWindow.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakePreferences.h"
#include "prompts/CustomShortcutServiceProtocol.h"
#include "ui/ToastWindowController.h"
#include "usage/UsageStatsService.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// The account as the home window and the delegate see it.
class DelegateSession : public HomeSession {
public:
    AuthState authState() const override { return state; }
    std::optional<bool> hasCompletedOnboarding() const override { return true; }
    // Finishes without touching state or emitting changed(), so a check started by the code under
    // test cannot move the state a test has set.
    QCoro::Task<void> checkAuthState() override { co_return; }
    QCoro::Task<void> completeOnboarding() override { co_return; }
    // Stores the state before it emits, so a listener that reads authState() from the signal sees
    // the new value. It emits for an unchanged state too, which the session-end test uses to
    // repeat unauthenticated.
    void set(AuthState s)
    {
        state = s;
        Q_EMIT changed();
    }
    AuthState state = AuthState::unknown;
};

class DelegatePrompts : public CustomShortcutServiceProtocol {
public:
    QList<CustomShortcut> shortcuts() const override { return held; }
    QCoro::Task<void> fetchShortcuts() override
    {
        ++fetches;
        co_return;
    }
    QCoro::Task<QString> executeShortcut(CustomShortcut, QString, std::optional<QString>, CancelToken::Ptr) override
    {
        co_return QString();
    }
    // Counted as well as emptied: held looks the same after one clear or two, the count does not.
    void clear() override
    {
        ++clears;
        held.clear();
    }
    QList<CustomShortcut> held;
    int fetches = 0;
    int clears = 0;
};

// One HTTP exchange at a time: keeps the request's head and body, answers with a fixed status.
class WarmUpListener : public QObject {
public:
    // listen() without a port takes a free one from the system, so the address is known only from
    // baseURL() once the listener is built.
    explicit WarmUpListener(int status = 200) : m_status(status)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Appended before the check below because a request may arrive in pieces: bytes
                // that follow the answered head still reach received. Connections share received
                // and answered, so a second one would be recorded but get no reply.
                received += socket->readAll();
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (end < 0 || answered)
                    return;
                answered = true;
                // The stated zero length and the close tell the client that the reply is complete.
                // disconnectFromHost() still sends what is waiting to be written.
                socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
    }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // The head's lines, lower-cased names.
    QByteArray header(const QByteArray &name) const
    {
        // Only the line's own name is lower-cased, so the name asked for must already be.
        // "Content-Type: application/json\r" splits at index 12 into "content-type" and, with the
        // space and the \r trimmed, "application/json". The warm-up's request line has no colon
        // and is passed over.
        for (const QByteArray &line : received.left(received.indexOf("\r\n\r\n")).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    QByteArray requestLine() const { return received.left(received.indexOf("\r\n")); }
    // Needs a complete head: the 4 steps over the \r\n\r\n that ends it.
    QByteArray body() const { return received.mid(received.indexOf("\r\n\r\n") + 4); }

    QByteArray received;
    bool answered = false;

private:
    QTcpServer m_server;
    int m_status;
};

// Declaration order matters here. Members are built from top to bottom and destroyed in reverse,
// and many hold plain pointers to earlier ones: toasts to panels and clock, hotkeys to hotKeys and
// defaults. A new collaborator belongs above whatever receives its address, and the delegate stays
// below everything its environment points to.
struct AppDelegateFixture {
    FakeClock clock;
    FakePreferences defaults;
    QNetworkAccessManager network;
    QtHttpTransport transport{&network};
    SystemEvents systemEvents;
    FakeAppWindowFactory windows;
    NotificationCenter notifications;
    FakeFloatingPanelFactory panels;
    ToastWindowController toasts{&panels, &clock};
    FakeHotKeys hotKeys;
    HotkeyService hotkeys{&hotKeys, &defaults};
    std::unique_ptr<AppViewModel> app;
    UsageStatsService usage{&defaults};
    DelegateSession session;
    DelegatePrompts prompts;
    std::unique_ptr<HomeWindowController> homeWindow;
    std::unique_ptr<AppDelegate> delegate;

    int signInShown = 0;
    int todosCleared = 0;
    QStringList resetTokens;
    QList<HomeTab> rootsBuilt;

    explicit AppDelegateFixture(const QString &proxyBaseURL = QStringLiteral("http://127.0.0.1:9"))
    {
        defaults.setValue(QStringLiteral("aiProxyBaseURL"), proxyBaseURL);
        AppViewModel::Environment e;
        e.defaults = &defaults;
        e.clock = &clock;
        // Of the six services only the hotkeys are supplied; a test that needs another has to add
        // it here.
        app = std::make_unique<AppViewModel>(AppViewModel::Services{nullptr, nullptr, &hotkeys, nullptr, nullptr, nullptr}, e);
        homeWindow = std::make_unique<HomeWindowController>(
            &windows, &notifications, [this](HomeTab tab, AppViewModel *model, HomeSession *s) {
                // Recorded each time the controller asks for a root, so rootsBuilt gives both the
                // tabs and how often a root was built.
                rootsBuilt << tab;
                HomeViewModel::Environment env;
                env.session = s;
                env.appViewModel = model;
                env.usageStats = &usage;
                env.notifications = &notifications;
                env.defaults = &defaults;
                return std::make_unique<HomeViewModel>(tab, env);
            });
        // Comes after app and homeWindow because environment() takes their raw pointers, which are
        // null until both are made.
        delegate = std::make_unique<AppDelegate>(environment());
    }

    // The pointers aim into this fixture and the hooks capture it, so the returned environment
    // must not outlive it.
    AppDelegate::Environment environment()
    {
        AppDelegate::Environment env;
        env.clock = &clock;
        env.defaults = &defaults;
        env.transport = &transport;
        env.systemEvents = &systemEvents;
        env.homeWindow = homeWindow.get();
        env.appViewModel = app.get();
        env.authViewModel = &session;
        env.customShortcuts = &prompts;
        env.toasts = &toasts;
        env.showSignIn = [this] { ++signInShown; };
        env.handleResetPasswordDeepLink = [this](const QString &token) { resetTokens << token; };
        env.clearTodos = [this] { ++todosCleared; };
        return env;
    }

    FakeAppWindow *window() const { return windows.last(); }
    // Counts windows ever created, closed ones included: open, close and reopen gives 2.
    int windowsOpened() const { return int(windows.created.size()); }
    // The messages of the toasts shown so far.
    QStringList toastMessages() const
    {
        QStringList out;
        // Panels showing some other view are skipped; the rest keep the order of the factory's
        // list.
        for (const auto &p : panels.panels)
            if (p->view.toString().contains(QStringLiteral("Toast")))
                out << p->properties.value(QStringLiteral("message")).toString();
        return out;
    }
};
