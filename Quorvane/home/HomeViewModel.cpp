/*
 * Decides which screen the home window shows and owns the models behind it. Two inputs drive it:
 * the session's changed signal, which moves the content state, and a tab choice from the sidebar
 * or a notification, which goes through setSelectedTab. Both end in updatePage, which builds the
 * page for the new situation, announces it and only then destroys the old one. The onboarding flow
 * follows the same pattern of build, announce, drop. The services in the environment are borrowed
 * pointers that must outlive this object, and a missing one turns its feature off.
 */
#include "HomeViewModel.h"

#include "app/AppViewModel.h"
#include "home/MakerWebsite.h"
#include "home/SettingsViewModel.h"
#include "home/UpdaterService.h"
#include "platform/DesktopOpener.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "usage/UsageStatsService.h"

HomeContentState homeContentState(HomeSession::AuthState state, std::optional<bool> hasCompletedOnboarding)
{
    if (state != HomeSession::AuthState::authenticated)
        return HomeContentState::signIn;
    // A signed-in account whose profile is not there yet counts as not onboarded: authenticated
    // with no value gives onboarding, and only a stored true gives main.
    return hasCompletedOnboarding.value_or(false) ? HomeContentState::main : HomeContentState::onboarding;
}

namespace {
QVariantList describe(const QList<HomeTab> &tabs)
{
    QVariantList list;
    for (HomeTab tab : tabs)
        list << QVariantMap{{QStringLiteral("title"), homeTabTitle(tab)}, {QStringLiteral("icon"), homeTabIcon(tab)}};
    return list;
}

} // namespace

// m_lastState calls contentState(), which reads m_env, so m_env has to stay declared before it in
// the class.
HomeViewModel::HomeViewModel(HomeTab initialTab, Environment env, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_selectedTab(initialTab), m_lastState(contentState())
{
    if (m_env.makeAuthScreen)
        m_authScreen = m_env.makeAuthScreen();
    if (m_env.notifications) {
        m_env.notifications->observe(homeTabChangeRequested, this,
                                     [this](const QVariantMap &userInfo) { handleTabChange(userInfo); });
    }
    if (m_env.session) {
        connect(m_env.session, &HomeSession::changed, this, [this] {
            const HomeContentState state = contentState();
            // The session also signals changes that leave the screen as it was, such as unknown to
            // unauthenticated, which both mean sign-in. Those are not announced.
            if (state != m_lastState) {
                m_lastState = state;
                // The flow is built before the signal, so a view that reacts to it already finds
                // onboardingFlow set, and dropped after it, when the view has moved on.
                buildOnboardingFlow();
                Q_EMIT contentStateChanged();
                dropOnboardingFlow();
            }
            updatePage();
        });
    }
    // The first flow and page are built here, before a view exists, so the view finds them ready
    // when it reads the properties.
    buildOnboardingFlow();
    updatePage();
}

// A new flow each time onboarding shows; it goes once its view has let go (after the change is
// announced), on a later turn.
void HomeViewModel::buildOnboardingFlow()
{
    // An existing flow is kept, so a repeated call while onboarding shows does not lose the user's
    // place in it.
    if (contentState() == HomeContentState::onboarding && !m_onboardingFlow && m_env.makeOnboardingFlow)
        m_onboardingFlow = m_env.makeOnboardingFlow([this] { completeOnboarding(); });
}

void HomeViewModel::dropOnboardingFlow()
{
    if (contentState() != HomeContentState::onboarding && m_onboardingFlow)
        m_onboardingFlow.release()->deleteLater();
}

// The session check and the onboarding task touch nothing of ours once they resume, so a window
// closed first leaves them nothing to reach.
HomeViewModel::~HomeViewModel() = default;

HomeContentState HomeViewModel::contentState() const
{
    if (!m_env.session)
        return HomeContentState::signIn;
    return homeContentState(m_env.session->authState(), m_env.session->hasCompletedOnboarding());
}

bool HomeViewModel::isAuthenticated() const
{
    return m_env.session && m_env.session->authState() == HomeSession::AuthState::authenticated;
}

void HomeViewModel::setSelectedTab(HomeTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
    updatePage();
}

void HomeViewModel::selectTab(const QString &title)
{
    if (const auto tab = homeTabFromRawValue(title))
        setSelectedTab(*tab);
}

void HomeViewModel::handleTabChange(const QVariantMap &userInfo)
{
    if (const auto tab = requestedHomeTab(userInfo))
        setSelectedTab(*tab);
}

// Brings the page in line with the content state and the selected tab. Before main there is no
// page: choosing Notes at sign-in only records the tab, and the Notes page is built when the state
// becomes main.
void HomeViewModel::updatePage()
{
    std::optional<HomeTab> shown;
    if (contentState() == HomeContentState::main)
        shown = m_selectedTab;
    if (shown == m_shownPage)
        return;
    // Recorded before anything is built, so a nested call for the same tab returns early instead
    // of building the page twice.
    m_shownPage = shown;
    // The old page's models stay until its view has let go of them (during pageChanged).
    HomePage oldPage = std::move(m_page);
    std::unique_ptr<SettingsViewModel> oldSettings = std::move(m_settingsViewModel);
    m_page = {};
    // These tabs get a new settings model at each showing, so they start from the stored values.
    // It must exist before makePage runs, because the context hands out its pointer.
    if (shown == HomeTab::todos || shown == HomeTab::shortcuts || shown == HomeTab::settings) {
        if (m_env.makeSettingsViewModel)
            m_settingsViewModel = m_env.makeSettingsViewModel();
    } else if (shown == HomeTab::home && m_env.usageStats) {
        m_env.usageStats->loadStats();
    }
    if (shown) {
        if (m_env.makePage)
            m_page = m_env.makePage(*shown, HomePageContext{this, m_env.appViewModel, m_settingsViewModel.get(), m_env.auth});
        // An empty view means the tab has no page. The page is cleared first so that no model or
        // property from makePage reaches the placeholder.
        if (m_page.view.isEmpty()) {
            m_page = {};
            m_page.view = QStringLiteral("ComingPage");
            m_page.properties.insert(QStringLiteral("title"), homeTabTitle(*shown));
        }
    }
    Q_EMIT pageChanged();
    // The page model goes before the settings model, because it may hold a pointer to it.
    oldPage.model.reset();
    oldSettings.reset();
}

QObject *HomeViewModel::pageModel() const
{
    return m_settingsViewModel.get();
}

// The conversion to QObject needs the full class, which the header only declares; that is why this
// is not inline there.
QObject *HomeViewModel::appViewModelObject() const
{
    return m_env.appViewModel;
}

QObject *HomeViewModel::usageStatsObject() const
{
    return m_env.usageStats;
}

QString HomeViewModel::appVersion() const
{
    return appVersionString();
}

const QList<HomeTab> &HomeViewModel::mainTabOrder()
{
    static const QList<HomeTab> tabs{HomeTab::home,  HomeTab::style,   HomeTab::dictionary, HomeTab::todos,
                                     HomeTab::notes, HomeTab::prompts, HomeTab::voice};
    return tabs;
}

const QList<HomeTab> &HomeViewModel::bottomTabOrder()
{
    static const QList<HomeTab> tabs{HomeTab::shortcuts, HomeTab::account, HomeTab::settings};
    return tabs;
}

QVariantList HomeViewModel::mainTabs() const
{
    return describe(mainTabOrder());
}

QVariantList HomeViewModel::bottomTabs() const
{
    return describe(bottomTabOrder());
}

void HomeViewModel::start()
{
    if (m_env.session)
        runCheck();
}

// Callers drop the returned task. A QCoro coroutine starts at once and runs on without it, so the
// check still finishes.
QCoro::Task<void> HomeViewModel::runCheck()
{
    HomeSession *session = m_env.session;
    QCoro::Task<void> check = session->checkAuthState();
    co_await std::move(check);
}

void HomeViewModel::completeOnboarding()
{
    if (m_env.session)
        runCompleteOnboarding();
}

QCoro::Task<void> HomeViewModel::runCompleteOnboarding()
{
    // The window may close during the wait. The guarded pointer turns null then, and the code
    // after the wait must go through self, not this.
    QPointer<HomeViewModel> self(this);
    HomeSession *session = m_env.session;
    QCoro::Task<void> completion = session->completeOnboarding();
    co_await std::move(completion);
    // The account logs why; the user learns that it did not take and may press again.
    if (self && self->contentState() == HomeContentState::onboarding && self->m_env.showError)
        self->m_env.showError(QStringLiteral("Could not finish setting up. Please try again."));
}

void HomeViewModel::checkForUpdates()
{
    if (m_env.updater)
        m_env.updater->checkForUpdates();
}

void HomeViewModel::openPrivacyPolicy()
{
    // The address set under privacyPolicyURL wins over the site address with the path added.
    if (m_env.opener)
        m_env.opener->openUrl(makerWebPage(m_env.defaults, QStringLiteral("privacyPolicyURL"), QStringLiteral("/privacy")));
}

void HomeViewModel::openTerms()
{
    if (m_env.opener)
        m_env.opener->openUrl(makerWebPage(m_env.defaults, QStringLiteral("termsURL"), QStringLiteral("/terms")));
}

void HomeViewModel::quit()
{
    if (m_env.quit)
        m_env.quit();
}
