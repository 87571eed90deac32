#pragma once

#include "home/HomePages.h"
#include "home/HomeSession.h"
#include "home/HomeTab.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <memory>

class AppViewModel;
class DesktopOpener;
class NotificationCenter;
class Preferences;
class SettingsViewModel;
class UpdaterService;
class UsageStatsService;

// What the home window shows, worked out from the account alone.
enum class HomeContentState { signIn, onboarding, main };
HomeContentState homeContentState(HomeSession::AuthState state, std::optional<bool> hasCompletedOnboarding);

// The logic of the home window's root view: which screen shows (sign-in, onboarding or the pages),
// the selected page, the model each page owns, the session check when the window opens and the end
// of onboarding. The QML view only draws what this says.
class HomeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int contentState READ contentStateValue NOTIFY contentStateChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY contentStateChanged)
    Q_PROPERTY(QString selectedTab READ selectedTabTitle NOTIFY selectedTabChanged)
    Q_PROPERTY(QVariantList mainTabs READ mainTabs CONSTANT)
    Q_PROPERTY(QVariantList bottomTabs READ bottomTabs CONSTANT)
    Q_PROPERTY(QObject *pageModel READ pageModel NOTIFY pageChanged)
    // The shown page's view (a file of the QML module, without ".qml"; empty while no page shows)
    // and what it is built with. The view takes them once, when it is built.
    Q_PROPERTY(QString pageView READ pageView NOTIFY pageChanged)
    Q_PROPERTY(QVariantMap pageProperties READ pageProperties NOTIFY pageChanged)
    // The model the shown page owns (from makePage), or null.
    Q_PROPERTY(QObject *ownPageModel READ ownPageModel NOTIFY pageChanged)
    // The first-run flow while onboarding shows (from makeOnboardingFlow), else null.
    Q_PROPERTY(QObject *onboardingFlow READ onboardingFlow NOTIFY contentStateChanged)
    Q_PROPERTY(QObject *appViewModel READ appViewModelObject CONSTANT)
    Q_PROPERTY(QObject *usageStats READ usageStatsObject CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    // The account's view model (AuthViewModel) and the sign-in screen's rules (AuthScreenModel);
    // without them the sign-in state shows a plain placeholder.
    Q_PROPERTY(QObject *auth READ auth CONSTANT)
    Q_PROPERTY(QObject *authScreen READ authScreen CONSTANT)
public:
    struct Environment {
        HomeSession *session = nullptr;
        AppViewModel *appViewModel = nullptr;
        UsageStatsService *usageStats = nullptr;
        NotificationCenter *notifications = nullptr;
        UpdaterService *updater = nullptr;
        DesktopOpener *opener = nullptr;
        Preferences *defaults = nullptr; // where the legal pages' addresses are set
        std::function<std::unique_ptr<SettingsViewModel>()> makeSettingsViewModel;
        // Builds the page of a tab when it shows (the app's is makeHomePage); unset or an empty
        // view: the "coming" page.
        std::function<HomePage(HomeTab, const HomePageContext &)> makePage;
        // Builds the first-run flow when onboarding shows, given the completion to call at its end.
        std::function<std::unique_ptr<QObject>(std::function<void()>)> makeOnboardingFlow;
        // An error notice (the end of onboarding that did not take).
        std::function<void(const QString &)> showError;
        QObject *auth = nullptr; // the AuthViewModel the account screens draw
        std::function<std::unique_ptr<QObject>()> makeAuthScreen;
        // Ends the application as the tray menu's Quit does.
        std::function<void()> quit;
    };

    HomeViewModel(HomeTab initialTab, Environment env, QObject *parent = nullptr);
    ~HomeViewModel() override;

    HomeContentState contentState() const;
    int contentStateValue() const { return int(contentState()); }
    bool isAuthenticated() const;
    HomeTab selectedTab() const { return m_selectedTab; }
    QString selectedTabTitle() const { return homeTabTitle(m_selectedTab); }
    void setSelectedTab(HomeTab tab);
    // From the sidebar's buttons, by title.
    Q_INVOKABLE void selectTab(const QString &title);

    // The settings model of the shown page (Tasks, Customize and Settings each make one), or null.
    QObject *pageModel() const;
    SettingsViewModel *settingsViewModel() const { return m_settingsViewModel.get(); }
    QString pageView() const { return m_page.view; }
    QVariantMap pageProperties() const { return m_page.properties; }
    QObject *ownPageModel() const { return m_page.model.get(); }
    QObject *auth() const { return m_env.auth; }
    QObject *authScreen() const { return m_authScreen.get(); }
    QObject *onboardingFlow() const { return m_onboardingFlow.get(); }
    QObject *appViewModelObject() const;
    QObject *usageStatsObject() const;
    QString appVersion() const;

    QVariantList mainTabs() const;
    QVariantList bottomTabs() const;
    static const QList<HomeTab> &mainTabOrder();
    static const QList<HomeTab> &bottomTabOrder();

    // The window came on screen: runs the session check.
    void start();
    // The onboarding flow finished.
    Q_INVOKABLE void completeOnboarding();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTerms();
    // Ctrl+Q in the window.
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void contentStateChanged();
    void selectedTabChanged();
    void pageChanged();

private:
    void handleTabChange(const QVariantMap &userInfo);
    void updatePage();
    QCoro::Task<void> runCheck();
    QCoro::Task<void> runCompleteOnboarding();
    void buildOnboardingFlow();
    void dropOnboardingFlow();

    Environment m_env;
    HomeTab m_selectedTab;
    HomeContentState m_lastState;
    // What is on screen now: a page is built when it shows and dropped when it goes.
    std::optional<HomeTab> m_shownPage;
    std::unique_ptr<SettingsViewModel> m_settingsViewModel;
    std::unique_ptr<QObject> m_onboardingFlow;
    HomePage m_page; // declared after the settings model it may use, so it goes first
    std::unique_ptr<QObject> m_authScreen;
};
