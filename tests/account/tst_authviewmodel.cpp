#include "FakeAccountServices.h"
#include "FakeAuthApi.h"
#include "LogCapture.h"
#include "Outcome.h"
#include "account/AccountService.h"
#include "account/AuthViewModel.h"
#include "account/TokenStore.h"
#include "net/Http.h"
#include "platform/fake/FakeAnalytics.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeSecureStore.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// The id is in upper case while profileOf() stores it in lower case, so the two spellings differ
// throughout these tests. signInFieldOrder() expects analytics to receive the user's own spelling.
User userA()
{
    return User{QStringLiteral("6F1C2A34-0000-4000-8000-00000000000A"), QStringLiteral("a@example.com"), std::nullopt};
}
UserProfile profileOf(const User &u, bool onboarded)
{
    return UserProfile{QStringLiteral("p1"), u.id.toLower(), onboarded, std::nullopt, std::nullopt, std::nullopt};
}
// 56 hex digits, a form that the link check accepts. The refused rows of resetLinkRules_data()
// depart from it by a character or by length.
const QString kHash = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef01234567");
} // namespace

class TstAuthViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    // The view model holds raw pointers to the fakes. Without this reset the next init() would
    // replace the clock and the services while the old view model still pointed to them.
    void cleanup() { m_vm.reset(); }
    void formValidity_data();
    void formValidity();
    void emailTrimmingKeepsLineBreaks();
    void invalidFormChangesNothing();
    void signInFieldOrder();
    void signInRefused();
    void signUpAwaitingConfirmation();
    void signOutFailureStillSignsOut();
    void checkAuthState_data();
    void checkAuthState();
    void unreadableSettingsAreSaidUntilSignIn_data();
    void unreadableSettingsAreSaidUntilSignIn();
    void profileFailureKeepsLastKnownProfile();
    void completeOnboarding();
    void sessionEndedSignsOut();
    void cooldownCountsDownOnTheClock();
    void resendRules();
    void resetLinkRules_data();
    void resetLinkRules();
    void accountSwitchSignsOutThenVerifies();
    void updatePasswordChecks_data();
    void updatePasswordChecks();
    void restoreDuringResetChangesNothing_data();
    void restoreDuringResetChangesNothing();
    void resetEndsSignedOut_data();
    void resetEndsSignedOut();
    void sessionEndIsSignOut_data();
    void sessionEndIsSignOut();

private:
    void settle() { QCoreApplication::processEvents(); }
    // m_vm is declared last so that it is destroyed before the fakes it points to.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeAnalytics> m_analytics;
    std::unique_ptr<FakeAccountService> m_auth;
    std::unique_ptr<FakeUserProfileService> m_profiles;
    std::unique_ptr<AuthViewModel> m_vm;
};

void TstAuthViewModel::init()
{
    m_clock = std::make_unique<FakeClock>();
    m_analytics = std::make_unique<FakeAnalytics>();
    m_auth = std::make_unique<FakeAccountService>();
    m_profiles = std::make_unique<FakeUserProfileService>();
    // By default signing in, signing up, verifying a link and restoring all succeed with the same
    // user, whose profile is onboarded. A test changes only the answer it is about, by clearing a
    // user or setting a fail hook.
    m_auth->signInUser = m_auth->signUpUser = m_auth->verifyUser = m_auth->restoreUser = userA();
    m_profiles->profile = profileOf(userA(), true);
    m_vm = std::make_unique<AuthViewModel>(m_auth.get(), m_profiles.get(), m_clock.get(), m_analytics.get());
}

void TstAuthViewModel::formValidity_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm"); // null: sign-in mode
    QTest::addColumn<bool>("valid");
    const QString six = QStringLiteral("secret");
    // Spaces and tabs around the address are ignored, so this row is valid while the next, made of
    // nothing else, counts as empty.
    QTest::newRow("spaces around e-mail") << "  a@b.c\t" << six << QString() << true;
    QTest::newRow("e-mail of spaces and tabs") << " \t " << six << QString() << false;
    // A line break is not trimmed, so this e-mail is not empty and the form is valid: the check
    // does not look at the shape of the address.
    QTest::newRow("e-mail of a line break") << "\n" << six << QString() << true;
    QTest::newRow("five characters") << "a@b.c" << "12345" << QString() << false;
    // Length is counted in characters as the user sees them. Each e with its accent is two code
    // units but one character, so this is five and too short.
    QTest::newRow("five accented, ten code units") << "a@b.c" << QString("e\u0301").repeated(5) << QString() << false;
    // One family is three emoji held together by two joiners, eight code units in all, yet it
    // counts as one character. Six of them just reach the minimum.
    QTest::newRow("six family emoji") << "a@b.c" << QStringLiteral("👨‍👩‍👧").repeated(6) << QString() << true;
    // A flag is a pair of code points, so counting code points would give ten and accept this row.
    // Counted as characters it is five.
    QTest::newRow("five flags") << "a@b.c" << QStringLiteral("🇮🇹").repeated(5) << QString() << false;
    QTest::newRow("password not trimmed") << "a@b.c" << "  abcd" << QString() << true;
    QTest::newRow("sign-up, equal") << "a@b.c" << six << six << true;
    // One spelling has six code units and the other seven, because é is stored as one or as two.
    // They are the same text to the user and must match, which a plain QString comparison would
    // deny.
    QTest::newRow("sign-up, composed vs decomposed") << "a@b.c" << QString("caf\u00e9ss") << QString("cafe\u0301ss") << true;
    QTest::newRow("sign-up, case differs") << "a@b.c" << six << "Secret" << false;
    QTest::newRow("sign-up, trailing space") << "a@b.c" << six << "secret " << false;
    QTest::newRow("sign-up, short") << "a@b.c" << "12345" << "12345" << false;
}

void TstAuthViewModel::formValidity()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(bool, valid);
    m_vm->setEmail(email);
    m_vm->setPassword(password);
    // Null and empty differ here: a null confirmation leaves the view model in sign-in mode, while
    // an empty one would switch to sign-up and be compared with the password.
    if (!confirm.isNull()) {
        m_vm->setIsSignUpMode(true);
        m_vm->setConfirmPassword(confirm);
    }
    QCOMPARE(m_vm->isFormValid(), valid);
    // Reads the value through the meta-object too, the way a binding does, so that the declared
    // property cannot drift from the getter.
    QCOMPARE(m_vm->property("isFormValid").toBool(), valid);
}

void TstAuthViewModel::emailTrimmingKeepsLineBreaks()
{
    m_vm->setPassword(QStringLiteral("secret"));
    m_vm->setEmail(QStringLiteral(" \ta@b.c \t"));
    start(m_vm->signIn());
    m_vm->setEmail(QStringLiteral("a@b.c  \n "));
    m_vm->setPassword(QStringLiteral("secret"));
    start(m_vm->signIn());
    m_vm->setEmail(QStringLiteral("  x@y.z "));
    start(m_vm->resetPassword());
    QCOMPARE(m_auth->calls, (QStringList{"signIn:a@b.c:secret", "signIn:a@b.c  \n:secret", "reset:x@y.z"}));
}

void TstAuthViewModel::invalidFormChangesNothing()
{
    m_vm->setEmail(QStringLiteral("a@b.c"));
    m_vm->setPassword(QStringLiteral("12345"));
    // The spies start after the fields are filled, so a count of zero means that both calls
    // returned before touching the loading or error state. Five characters are too few in either
    // mode.
    QSignalSpy loading(m_vm.get(), &AuthViewModel::isLoadingChanged);
    QSignalSpy error(m_vm.get(), &AuthViewModel::showErrorChanged);
    start(m_vm->signIn());
    start(m_vm->signUp());
    QVERIFY(m_auth->calls.isEmpty());
    QCOMPARE(loading.count() + error.count(), 0);
}

void TstAuthViewModel::signInFieldOrder()
{
    QStringList order;
    connect(m_vm.get(), &AuthViewModel::currentUserChanged, this, [&] { order << "user"; });
    connect(m_vm.get(), &AuthViewModel::userProfileChanged, this, [&] { order << "profile"; });
    connect(m_vm.get(), &AuthViewModel::authStateChanged, this, [&] { order << "state"; });
    // Marks the moment the profile is requested, between the signals recorded above.
    m_profiles->onFetch = [&] { order << "fetch"; };
    m_vm->setEmail(QStringLiteral("a@example.com"));
    m_vm->setPassword(QStringLiteral("secret"));
    m_vm->setIsSignUpMode(false);
    start(m_vm->signIn());
    // The state must change last. Whatever reacts to authenticated then finds both the user and
    // the profile in place, and does not mistake a profile still on its way for a missing one.
    QCOMPARE(order, (QStringList{"user", "fetch", "profile", "state"}));
    QCOMPARE(m_vm->authState(), AuthState::authenticated);
    QVERIFY(m_vm->userProfile()->hasCompletedOnboarding);
    // The getter returns an optional, but the property has to carry a plain UserProfile, or
    // value<UserProfile>() would not yield the fetched one.
    QCOMPARE(m_vm->property("userProfile").value<UserProfile>().hasCompletedOnboarding, true);
    QCOMPARE(m_vm->email(), QString());
    QCOMPARE(m_vm->isLoading(), false);
    QCOMPARE(m_analytics->identifiedAs, userA().id);
}

void TstAuthViewModel::signInRefused()
{
    m_auth->failSignIn = [] { throw AuthError(AuthError::invalidCredentials); };
    m_vm->setEmail(QStringLiteral("a@example.com"));
    m_vm->setPassword(QStringLiteral("secret"));
    start(m_vm->signIn());
    QCOMPARE(m_vm->errorMessage(), std::optional<QString>(QStringLiteral("Invalid email or password")));
    QVERIFY(m_vm->showError());
    // A refusal leaves the state as it was. It is still unknown because no check has run in this
    // test, so a failed sign-in does not itself mean unauthenticated.
    QCOMPARE(m_vm->authState(), AuthState::unknown);
    m_auth->failSignIn = [] { throw std::runtime_error("boom"); };
    // Nothing is typed again before this attempt. It reaches the service only because the refusal
    // left the form filled; an emptied form would have returned early and kept the old message.
    start(m_vm->signIn());
    QCOMPARE(m_vm->errorMessage(), std::optional<QString>(QStringLiteral("Sign in failed: boom")));
}

void TstAuthViewModel::signUpAwaitingConfirmation()
{
    // The service reports a sign-up that awaits confirmation by throwing. The view model has to
    // turn this into the confirmation alert and leave the error fields alone.
    m_auth->failSignUp = [] {
        throw AuthError(AuthError::unknown, QStringLiteral("Please check your email to confirm your account"));
    };
    m_vm->toggleSignUpMode();
    m_vm->setEmail(QStringLiteral(" new@example.com "));
    m_vm->setPassword(QStringLiteral("secret"));
    m_vm->setConfirmPassword(QStringLiteral("secret"));
    start(m_vm->signUp());
    QVERIFY(m_vm->showEmailConfirmationAlert());
    QVERIFY(!m_vm->showError());
    QVERIFY(!m_vm->errorMessage());
    QCOMPARE(m_vm->authState(), AuthState::unknown);
    // The field keeps the spaces as typed; only the address passed to the service is trimmed, as
    // the resend below shows.
    QCOMPARE(m_vm->email(), QStringLiteral(" new@example.com "));
    // The resend goes to the address that signed up, whatever the field holds now.
    m_vm->setEmail(QStringLiteral("other@example.com"));
    start(m_vm->resendConfirmation());
    QCOMPARE(m_auth->calls.last(), QStringLiteral("resend:new@example.com"));
}

void TstAuthViewModel::signOutFailureStillSignsOut()
{
    // Restores a user first, so that there is a user and a profile for the sign-out to clear.
    start(m_vm->checkAuthState());
    QCOMPARE(m_vm->authState(), AuthState::authenticated);
    m_vm->setEmail(QStringLiteral("typed@example.com"));
    m_auth->failSignOut = [] { throw AuthError(AuthError::keyringUnavailable); };
    LogCapture logs;
    start(m_vm->signOut());
    // The interface signs out even though the service threw. Staying authenticated would leave the
    // user inside an account they had asked to leave; the failure is told through the message and
    // the log instead.
    QCOMPARE(m_vm->authState(), AuthState::unauthenticated);
    QVERIFY(!m_vm->currentUser());
    QVERIFY(!m_vm->userProfile());
    QVERIFY(!m_vm->isLoading());
    QCOMPARE(m_vm->email(), QStringLiteral("typed@example.com")); // the form stays
    // The log shows that the sign-out failed but has a placeholder where the detail would be. The
    // user gets the full text through errorMessage.
    QVERIFY(logs.contains(QStringLiteral("Sign out failed: <private>")));
    QVERIFY(!logs.contains(QStringLiteral("Sign out successful")));
    QCOMPARE(m_vm->errorMessage(), std::optional<QString>(QString::fromLatin1(keyringUnavailableText)));
    // Analytics is reset exactly once, also on the failure path.
    QCOMPARE(m_analytics->resets, 1);
}

void TstAuthViewModel::checkAuthState_data()
{
    QTest::addColumn<QString>("restore"); // "user", "none", "keyring", "network"
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");
    QTest::newRow("user") << "user" << int(AuthState::authenticated) << QString();
    QTest::newRow("nobody") << "none" << int(AuthState::unauthenticated) << QString();
    QTest::newRow("keyring locked") << "keyring" << int(AuthState::unauthenticated)
                                    << QString::fromLatin1(keyringUnavailableText);
    // A timeout while restoring is not reported: the user just arrives signed out. The
    // foreign-server row below is a networkError as well, but its text is shown, behind the
    // "Network error: " prefix.
    QTest::newRow("backend out of reach") << "network" << int(AuthState::unauthenticated) << QString();
    QTest::newRow("local server of another user")
        << "foreign" << int(AuthState::unauthenticated)
        << QStringLiteral("Network error: ") + NetworkError(NetworkError::foreignLocalServer).errorDescription();
    // Here the restore does not fail. It finds no user, and the service gives the reason in
    // notUsed, which the view model shows as the message.
    QTest::newRow("stored session of another server") << "elsewhere" << int(AuthState::unauthenticated)
                                                       << QString::fromLatin1(storedSessionNotUsedText);
}

void TstAuthViewModel::checkAuthState()
{
    QFETCH(QString, restore);
    QFETCH(int, state);
    QFETCH(QString, message);
    if (restore == QLatin1String("none"))
        m_auth->restoreUser.reset();
    else if (restore == QLatin1String("keyring"))
        m_auth->failRestore = [] { throw AuthError(AuthError::keyringUnavailable); };
    else if (restore == QLatin1String("network"))
        m_auth->failRestore = [] { throw AuthError(AuthError::networkError, QStringLiteral("The network request timed out.")); };
    else if (restore == QLatin1String("foreign"))
        m_auth->failRestore = [] {
            throw AuthError(AuthError::networkError, NetworkError(NetworkError::foreignLocalServer).errorDescription());
        };
    // Two things are needed for this case: no user to restore, and the text that says why the
    // stored session was left alone.
    if (restore == QLatin1String("elsewhere")) {
        m_auth->restoreUser.reset();
        m_auth->notUsed = QString::fromLatin1(storedSessionNotUsedText);
    }
    start(m_vm->checkAuthState());
    QCOMPARE(int(m_vm->authState()), state);
    QCOMPARE(m_vm->errorMessageText(), message);
    QCOMPARE(m_vm->showError(), !message.isEmpty());
    // A second check gives the same state and fetches again.
    start(m_vm->checkAuthState());
    QCOMPARE(int(m_vm->authState()), state);
    // Each of the two checks fetches the profile once when a user is found, which makes 2. Without
    // a user the profile service must not be asked at all.
    QCOMPARE(m_profiles->calls.size(), restore == QLatin1String("user") ? 2 : 0);
}

void TstAuthViewModel::unreadableSettingsAreSaidUntilSignIn_data()
{
    QTest::addColumn<QString>("restore"); // "elsewhere", "none", "network", "keyring", "user"
    QTest::newRow("stored session of another server") << "elsewhere";
    QTest::newRow("nothing stored") << "none";
    QTest::newRow("backend out of reach") << "network";
    QTest::newRow("keyring locked") << "keyring";
    QTest::newRow("signed in all the same") << "user";
}

// The defaults' server is why a stored session was not used: the sign-in screen says what happened
// to the settings, not that the sign-in may be another server's. Signed in, it is said once elsewhere.
void TstAuthViewModel::unreadableSettingsAreSaidUntilSignIn()
{
    QFETCH(QString, restore);
    const QString notice = QStringLiteral("The settings file could not be read, so it was set aside as "
                                          "/home/a/.config/Quorvane/preferences.json.unreadable-20260101T000000 and "
                                          "Quorvane started with the default settings.");
    QStringList saidElsewhere;
    // The notice has two ways out. A check that ends signed out shows it as the error message; one
    // that ends signed in hands it to this callback, because the sign-in screen is not there to
    // show it.
    m_vm->setSettingsNotice(notice, [&](const QString &text) { saidElsewhere << text; });
    if (restore != QLatin1String("user"))
        m_auth->restoreUser.reset();
    if (restore == QLatin1String("elsewhere"))
        m_auth->notUsed = QString::fromLatin1(storedSessionNotUsedText);
    else if (restore == QLatin1String("network"))
        m_auth->failRestore = [] { throw AuthError(AuthError::networkError, QStringLiteral("The network request timed out.")); };
    else if (restore == QLatin1String("keyring"))
        m_auth->failRestore = [] { throw AuthError(AuthError::keyringUnavailable); };
    start(m_vm->checkAuthState());
    if (restore == QLatin1String("user")) {
        QCOMPARE(m_vm->authState(), AuthState::authenticated);
        QVERIFY(!m_vm->showError());
        QCOMPARE(saidElsewhere, QStringList{notice});
        start(m_vm->checkAuthState());
        QCOMPARE(saidElsewhere, QStringList{notice}); // once
    } else {
        QCOMPARE(m_vm->authState(), AuthState::unauthenticated);
        // A locked keyring is said as before: the notice waits for a check that can say it.
        const QString shown = restore == QLatin1String("keyring") ? QString::fromLatin1(keyringUnavailableText) : notice;
        QCOMPARE(m_vm->errorMessageText(), shown);
        QVERIFY(m_vm->showError());
        QVERIFY(saidElsewhere.isEmpty());
        // With the hook gone and restoreUser still empty, this check finds nobody. For the keyring
        // row it is the first chance to show the notice; for the other rows it shows the notice
        // again, so showing it once does not use it up.
        m_auth->failRestore = nullptr;
        start(m_vm->checkAuthState());
        QCOMPARE(m_vm->errorMessageText(), notice);
        m_vm->setEmail(QStringLiteral("a@example.com"));
        m_vm->setPassword(QStringLiteral("secret"));
        start(m_vm->signIn());
        QCOMPARE(m_vm->authState(), AuthState::authenticated);
        // The notice was already on the sign-in screen, so signing in finishes it without a call
        // to the callback.
        QVERIFY(saidElsewhere.isEmpty());
    }
    // Once someone is signed in the notice is done: a later signed-out check is only that.
    start(m_vm->signOut());
    // Takes away every other reason for a message, so anything shown after the next check could
    // only be a notice that had been kept too long. In the "user" row this also stops the restore
    // from finding userA again.
    m_auth->restoreUser.reset();
    m_auth->notUsed.reset();
    start(m_vm->checkAuthState());
    QCOMPARE(m_vm->authState(), AuthState::unauthenticated);
    QVERIFY(!m_vm->showError());
    QCOMPARE(m_vm->errorMessageText(), QString());
    QCOMPARE(saidElsewhere.size(), restore == QLatin1String("user") ? 1 : 0);
}

void TstAuthViewModel::profileFailureKeepsLastKnownProfile()
{
    start(m_vm->checkAuthState());
    QVERIFY(m_vm->userProfile());
    // A failed fetch says nothing about the profile itself, so the last one stays. Dropping it
    // would make an onboarded user look like one with no profile row.
    m_profiles->failFetch = [] { throw std::runtime_error("The network request timed out."); };
    start(m_vm->refreshProfile());
    QVERIFY(m_vm->userProfile() && m_vm->userProfile()->hasCompletedOnboarding);
    // Only "no row" means no profile.
    m_profiles->failFetch = nullptr;
    m_profiles->profile.reset();
    start(m_vm->refreshProfile());
    QVERIFY(!m_vm->userProfile());
}

void TstAuthViewModel::completeOnboarding()
{
    LogCapture logs;
    start(m_vm->completeOnboarding()); // nobody signed in: nothing at all
    QVERIFY(m_profiles->calls.isEmpty());
    QVERIFY(logs.messages(QStringLiteral("auth")).isEmpty());

    // Set before the check, because the restore is what loads the profile into the view model.
    m_profiles->profile = profileOf(userA(), false);
    start(m_vm->checkAuthState());
    QVERIFY(!m_vm->userProfile()->hasCompletedOnboarding);
    m_profiles->failComplete = [] { throw std::runtime_error("no profile row matched"); };
    start(m_vm->completeOnboarding());
    // The flag may turn true only after the service has accepted the change. Had it been set in
    // advance, the view model would now claim an onboarding that was not stored.
    QVERIFY(!m_vm->userProfile()->hasCompletedOnboarding);
    QVERIFY(logs.contains(QStringLiteral("Failed to complete onboarding: <private>")));
    m_profiles->failComplete = nullptr;
    // The same call works once the service accepts it, so a failure leaves nothing behind that
    // blocks another try.
    start(m_vm->completeOnboarding());
    QVERIFY(m_vm->userProfile()->hasCompletedOnboarding);
}

void TstAuthViewModel::sessionEndedSignsOut()
{
    start(m_vm->checkAuthState());
    // Calls the slot directly, with no sign-out request and no signal. sessionEndIsSignOut()
    // covers the path from the real service.
    m_vm->onSessionEnded();
    QCOMPARE(m_vm->authState(), AuthState::unauthenticated);
    QVERIFY(!m_vm->currentUser());
    QVERIFY(!m_vm->userProfile());
}

void TstAuthViewModel::cooldownCountsDownOnTheClock()
{
    m_vm->startResendCooldown();
    // The count starts at 60 at once and drops by one a second: 59 after 1 s, and 1 after 58 s
    // more.
    QCOMPARE(m_vm->resendCooldownSeconds(), 60);
    m_clock->advance(1s);
    QCOMPARE(m_vm->resendCooldownSeconds(), 59);
    m_clock->advance(58s);
    QCOMPARE(m_vm->resendCooldownSeconds(), 1);
    // Restarting during a count begins at 60 with one timer.
    m_vm->startResendCooldown();
    // The restart has to replace the running timer. With two of them the count would fall by two
    // each second and the wait would be halved.
    QCOMPARE(m_clock->pendingTimers(), 1);
    m_clock->advance(60s);
    // After 60 s the count is 0 but the timer is still pending. The tick at 61 s finds nothing
    // left, stops the timer and must not take the count below zero.
    QCOMPARE(m_vm->resendCooldownSeconds(), 0);
    QCOMPARE(m_clock->pendingTimers(), 1); // stops on the following tick
    m_clock->advance(1s);
    QCOMPARE(m_clock->pendingTimers(), 0);
    QCOMPARE(m_vm->resendCooldownSeconds(), 0);
}

void TstAuthViewModel::resendRules()
{
    start(m_vm->resendConfirmation());
    // With no sign-up address remembered and an empty field there is nowhere to send to, so the
    // user is told and the service is not needed.
    QCOMPARE(m_vm->errorMessage(), std::optional<QString>(QStringLiteral("No email address to resend confirmation to")));
    m_vm->setEmail(QStringLiteral("a@example.com"));
    m_auth->failResend = [] { throw AuthError(AuthError::unknown, QStringLiteral("rate limited")); };
    start(m_vm->resendConfirmation());
    // The service's own text, "rate limited", is replaced by a fixed sentence.
    QCOMPARE(m_vm->errorMessage(), std::optional<QString>(QStringLiteral("Failed to resend email. Please try again.")));
    QCOMPARE(m_vm->resendCooldownSeconds(), 0); // a failure starts no cooldown
    m_auth->failResend = nullptr;
    start(m_vm->resendConfirmation());
    // Success is also told through errorMessage, so a message there does not always mean a
    // failure.
    QCOMPARE(m_vm->errorMessage(), std::optional<QString>(QStringLiteral("Confirmation email sent! Check your inbox.")));
    QCOMPARE(m_vm->resendCooldownSeconds(), 60);
    m_clock->advance(23s);
    m_auth->calls.clear();
    // The earlier messages went through the same fields. The flag is lowered so that the last
    // check can tell whether the refused resend raised it again.
    m_vm->setShowError(false);
    start(m_vm->resendConfirmation()); // 37 left: nothing sent, nothing shown
    QVERIFY(m_auth->calls.isEmpty());
    QVERIFY(!m_vm->showError());
}

void TstAuthViewModel::resetLinkRules_data()
{
    QTest::addColumn<QString>("signedIn"); // "no", "interface", "service"
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("outcome"); // "verified", "ask", "refused"
    QTest::newRow("signed out, good hash") << "no" << kHash << "verified";
    QTest::newRow("signed in, good hash") << "interface" << kHash << "ask";
    // The interface shows nobody signed in, but the service holds a user. That session would be
    // replaced as well, so the question still has to be asked.
    QTest::newRow("service session only") << "service" << kHash << "ask";
    QTest::newRow("percent sign") << "no" << QString(kHash + "%27") << "refused";
    // Being signed in is looked at before the hash. A bad hash therefore asks first here, while a
    // signed-out user is refused straight away.
    QTest::newRow("signed in, bad hash") << "interface" << "short" << "ask";
    // The length is not the reason here: in a query string the ampersand would begin a second
    // parameter, so the character alone rules the hash out.
    QTest::newRow("ampersand") << "no" << QString(kHash + "&type=signup") << "refused";
    QTest::newRow("too short") << "no" << "abc" << "refused";
    QTest::newRow("too long") << "no" << QString(600, QLatin1Char('a')) << "refused";
    QTest::newRow("empty") << "no" << "" << "refused";
}

void TstAuthViewModel::resetLinkRules()
{
    QFETCH(QString, signedIn);
    QFETCH(QString, hash);
    QFETCH(QString, outcome);
    if (signedIn == QLatin1String("interface"))
        start(m_vm->checkAuthState());
    else if (signedIn == QLatin1String("service"))
        m_auth->signedInUser = userA();
    // checkAuthState() has recorded a "restore" in the signed-in rows; clearing it leaves only the
    // calls that the link causes.
    m_auth->calls.clear();
    LogCapture logs;
    m_vm->handleResetPasswordDeepLink(hash);
    const bool verifies = outcome == QLatin1String("verified");
    QCOMPARE(m_auth->calls, verifies ? QStringList{"verify:" + hash} : QStringList{});
    QCOMPARE(m_vm->resetTokenVerified(), verifies);
    QCOMPARE(m_vm->resetLinkNeedsAccountSwitch(), outcome == QLatin1String("ask"));
    // The sheet also opens for a refused link, since that is where the error is shown. Only the
    // question about switching accounts holds it back.
    QCOMPARE(m_vm->showResetPasswordSheet(), outcome != QLatin1String("ask"));
    // A hash the server could never accept fails as the server's refusal does.
    QCOMPARE(m_vm->resetTokenErrorText(),
             outcome == QLatin1String("refused") ? QStringLiteral("Recovery link is invalid or has expired.") : QString());
    QVERIFY(!m_vm->isVerifyingResetToken());
    // The hash must not appear in the log. The empty row is left out because every string contains
    // the empty string, so the check would fail there.
    if (!hash.isEmpty())
        QVERIFY(!logs.messages().join('\n').contains(hash));
    // Asking changes nothing yet: the user stays signed in until the switch is confirmed.
    if (signedIn == QLatin1String("interface"))
        QCOMPARE(m_vm->authState(), AuthState::authenticated);
}

void TstAuthViewModel::accountSwitchSignsOutThenVerifies()
{
    start(m_vm->checkAuthState());
    m_vm->handleResetPasswordDeepLink(kHash);
    QVERIFY(m_vm->resetLinkNeedsAccountSwitch());
    // Cancelling forgets the waiting link, so the confirm that follows has nothing to act on and
    // the only recorded call is the restore from the start.
    m_vm->cancelResetLinkAccountSwitch();
    QVERIFY(!m_vm->resetLinkNeedsAccountSwitch());
    m_vm->confirmResetLinkAccountSwitch(); // nothing pending any more
    QCOMPARE(m_auth->calls, QStringList{"restore"});

    m_vm->handleResetPasswordDeepLink(kHash);
    m_vm->confirmResetLinkAccountSwitch();
    // The old account is signed out before the link is verified. The other way round, the sign-out
    // could end the session that the link has just opened.
    QCOMPARE(m_auth->calls, (QStringList{"restore", "signOut", "verify:" + kHash}));
    QCOMPARE(m_vm->authState(), AuthState::unauthenticated);
    QVERIFY(m_vm->showResetPasswordSheet());
    QVERIFY(m_vm->resetTokenVerified());
    // A second link for the same sheet verifies again without asking.
    m_vm->handleResetPasswordDeepLink(kHash);
    QCOMPARE(m_auth->calls.last(), "verify:" + kHash);
    QVERIFY(!m_vm->resetLinkNeedsAccountSwitch());
}

void TstAuthViewModel::updatePasswordChecks_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("sent");
    // Both faults are present in this row, and the length is reported first.
    QTest::newRow("short and different") << "abc" << "xyz" << "Password must be at least 6 characters." << false;
    QTest::newRow("different") << "abcdef" << "abcdeg" << "Passwords do not match." << false;
    // The two spellings count as equal, and the one sent is the first, exactly as typed.
    QTest::newRow("composed vs decomposed") << QString("caf\u00e9ss") << QString("cafe\u0301ss") << QString() << true;
}

void TstAuthViewModel::updatePasswordChecks()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, error);
    QFETCH(bool, sent);
    m_vm->setNewPassword(first);
    m_vm->setConfirmNewPassword(second);
    start(m_vm->updatePassword()); // not verified: nothing at all
    QVERIFY(m_auth->calls.isEmpty());
    QVERIFY(!m_vm->passwordUpdateError());
    m_vm->handleResetPasswordDeepLink(kHash);
    m_vm->setNewPassword(first);
    m_vm->setConfirmNewPassword(second);
    start(m_vm->updatePassword());
    QCOMPARE(m_vm->passwordUpdateErrorText(), error);
    // When an entry is refused the last call is still the verify, so both sides are false; when it
    // is accepted the update must carry the first password.
    QCOMPARE(m_auth->calls.last() == QStringLiteral("update:") + first, sent);
    QCOMPARE(m_vm->passwordUpdateSuccess(), sent);
    m_vm->resetResetPasswordState();
    QVERIFY(!m_vm->showResetPasswordSheet());
    // Closing the sheet also withdraws the verification, so another update needs a new link.
    QVERIFY(!m_vm->resetTokenVerified());
}

void TstAuthViewModel::restoreDuringResetChangesNothing_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("verifying") << "verifying";
    QTest::newRow("link refused") << "refused";
    QTest::newRow("form") << "form";
    QTest::newRow("updating") << "updating";
    QTest::newRow("updated") << "updated";
}

// An activation or wake restore while the sheet is up: the service would find a user (a session
// stored earlier), but the interface stays where the reset is.
void TstAuthViewModel::restoreDuringResetChangesNothing()
{
    QFETCH(QString, stage);
    if (stage == QLatin1String("refused"))
        m_auth->failVerify = [] { throw AuthError(AuthError::sessionExpired); };
    // A closed gate holds the verify call, so the link is still being checked when the restore
    // arrives.
    if (stage == QLatin1String("verifying"))
        m_auth->gate.close();
    m_vm->handleResetPasswordDeepLink(kHash);
    if (stage == QLatin1String("updating") || stage == QLatin1String("updated")) {
        m_vm->setNewPassword(QStringLiteral("new-secret"));
        m_vm->setConfirmNewPassword(QStringLiteral("new-secret"));
        // Closed only after the link has been verified, so that the update is the call being held.
        if (stage == QLatin1String("updating"))
            m_auth->gate.close();
        start(m_vm->updatePassword());
    }
    // Taken before the restore and compared at the end. In the "updating" row this also shows that
    // the held update leaves the typed password alone when it finishes.
    const QString newPassword = m_vm->newPassword();
    // The spies start once the stage is set up, so they count only what the restore and the
    // released call change.
    QSignalSpy state(m_vm.get(), &AuthViewModel::authStateChanged);
    QSignalSpy sheet(m_vm.get(), &AuthViewModel::showResetPasswordSheetChanged);
    QSignalSpy user(m_vm.get(), &AuthViewModel::currentUserChanged);

    start(m_vm->checkAuthState());
    // Lets a held verify or update finish. In the other rows nothing is waiting, and opening the
    // gate changes nothing.
    m_auth->gate.open();
    QCOMPARE(state.count(), 0);
    QCOMPARE(sheet.count(), 0);
    QCOMPARE(user.count(), 0);
    QCOMPARE(m_vm->authState(), AuthState::unknown);
    QVERIFY(m_vm->showResetPasswordSheet());
    // The restore must not even reach the service while the reset is open. It is put off, not
    // dropped, as the end of this test shows.
    QVERIFY(!m_auth->calls.contains(QStringLiteral("restore")));
    // The reset goes on where it was (a held call has finished meanwhile).
    QCOMPARE(m_vm->resetTokenVerified(), stage != QLatin1String("refused"));
    QCOMPARE(m_vm->resetTokenError().has_value(), stage == QLatin1String("refused"));
    QCOMPARE(m_vm->passwordUpdateSuccess(), stage == QLatin1String("updating") || stage == QLatin1String("updated"));
    QCOMPARE(m_vm->newPassword(), newPassword);

    // Closed: the next check goes ahead again.
    m_vm->resetResetPasswordState();
    QVERIFY(!m_auth->recoveryOpen);
    QCOMPARE(m_vm->authState(), AuthState::authenticated); // the check that waited for the reset
    QVERIFY(m_auth->calls.contains(QStringLiteral("restore")));
}

void TstAuthViewModel::resetEndsSignedOut_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("updated") << "updated";
    QTest::newRow("cancelled") << "cancelled";
    QTest::newRow("update refused, then closed") << "failed";
}

// With the real session owner: the link's session never reaches the store, and whatever way the
// reset ends, the user is signed out until they sign in.
void TstAuthViewModel::resetEndsSignedOut()
{
    QFETCH(QString, end);
    FakeSecureStore store;
    TokenStore tokenStore(&store);
    FakeAuthApi api;
    FakeClock *clock = m_clock.get();
    // The API reads the time from the same fake clock as the service, so token lifetimes and
    // renewal timers agree when a test advances it.
    api.nowSecs = [clock] { return clock->now().toSecsSinceEpoch(); };
    AccountService service(&tokenStore, &api, m_clock.get());
    // Declared after the service, and the service after the API and the store, so that each is
    // destroyed before what it points to.
    AuthViewModel vm(&service, m_profiles.get(), m_clock.get(), m_analytics.get());
    // This connection is what tells the view model that the service has ended a session. The tests
    // on the fake service call the slot directly instead.
    QObject::connect(&service, &AccountService::sessionEnded, &vm, &AuthViewModel::onSessionEnded);
    start(vm.checkAuthState());
    QCOMPARE(vm.authState(), AuthState::unauthenticated);

    vm.handleResetPasswordDeepLink(kHash);
    QVERIFY(vm.resetTokenVerified());
    // The recovery session lives in memory only. Had it been stored, a later restore would sign
    // the user in without their ever entering a password.
    QVERIFY(store.items.isEmpty());
    start(vm.checkAuthState()); // an activation in between
    QCOMPARE(vm.authState(), AuthState::unauthenticated);
    QVERIFY(vm.showResetPasswordSheet());

    vm.setNewPassword(QStringLiteral("new-secret"));
    vm.setConfirmNewPassword(QStringLiteral("new-secret"));
    // The refused update leaves the recovery session open, so this row shows that closing the
    // sheet is enough to end it.
    if (end == QLatin1String("failed"))
        api.failUpdate = FakeAuthApi::refusal("same_password", "New password should be different from the old password.", 422);
    if (end != QLatin1String("cancelled"))
        start(vm.updatePassword());
    QCOMPARE(vm.passwordUpdateSuccess(), end == QLatin1String("updated"));
    vm.resetResetPasswordState(); // the sheet's close, Cancel or Close

    // Had the reset left a stored session or a live user behind, this check would find it and come
    // back authenticated.
    start(vm.checkAuthState());
    QCOMPARE(vm.authState(), AuthState::unauthenticated);
    QVERIFY(!vm.currentUser());
    QVERIFY(!service.currentUser());
    QVERIFY(store.items.isEmpty());
    // Nothing is left to set a password with.
    api.failUpdate = nullptr;
    // Asks the service directly, past the view model, which would have stopped the call itself
    // because no link is verified. The service must refuse on its own: with no session there is
    // nothing to authorise the change.
    QCOMPARE(start(service.updatePassword(QStringLiteral("another1")))->authError,
             std::optional<AuthError>(AuthError(AuthError::sessionExpired)));

    vm.setEmail(QStringLiteral("a@example.com"));
    vm.setPassword(QStringLiteral("new-secret"));
    // Ending the reset does not block the account: an ordinary sign-in goes through afterwards.
    start(vm.signIn());
    QCOMPARE(vm.authState(), AuthState::authenticated);
}

void TstAuthViewModel::sessionEndIsSignOut_data()
{
    QTest::addColumn<bool>("forced");
    QTest::newRow("Sign Out") << false;
    QTest::newRow("refused renewal") << true;
}

// A session the backend ended leaves the interface exactly as Sign Out does, through the same
// signal of the session owner.
void TstAuthViewModel::sessionEndIsSignOut()
{
    QFETCH(bool, forced);
    FakeSecureStore store;
    TokenStore tokenStore(&store);
    FakeAuthApi api;
    FakeClock *clock = m_clock.get();
    api.nowSecs = [clock] { return clock->now().toSecsSinceEpoch(); };
    AccountService service(&tokenStore, &api, m_clock.get());
    AuthViewModel vm(&service, m_profiles.get(), m_clock.get(), m_analytics.get());
    QObject::connect(&service, &AccountService::sessionEnded, &vm, &AuthViewModel::onSessionEnded);
    vm.setEmail(QStringLiteral("a@example.com"));
    vm.setPassword(QStringLiteral("secret1"));
    start(vm.signIn());
    QCOMPARE(vm.authState(), AuthState::authenticated);
    // Created after the sign-in, so it counts only the end of the session.
    QSignalSpy ended(&service, &AccountService::sessionEnded);
    if (forced) {
        // The refusal has to be in place before the clock moves. During the hour the renewal falls
        // due, is refused, and the service ends the session without any call from the view model.
        api.failRefresh = FakeAuthApi::refusal("refresh_token_already_used", "Invalid Refresh Token: Already Used");
        m_clock->advance(std::chrono::seconds(3600));
    } else {
        start(vm.signOut());
    }
    // Both ways must send the signal exactly once.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(vm.authState(), AuthState::unauthenticated);
    QVERIFY(!vm.currentUser());
    QVERIFY(!vm.userProfile());
    // With Sign Out the view model both asks for the end of the session and hears the signal for
    // it. Cleaning up in both places would make this 2.
    QCOMPARE(m_analytics->resets, 1);
    QVERIFY(store.items.isEmpty());
}

QTEST_GUILESS_MAIN(TstAuthViewModel)
#include "tst_authviewmodel.moc"
