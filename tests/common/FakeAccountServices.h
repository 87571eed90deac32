/*
 * Scripted account and profile services that keep their state in memory. A test sets results or
 * failure hooks first, then runs the code under test and reads the recorded calls and the
 * resulting state. Each asynchronous account call records itself, waits at the shared gate, runs
 * its hook and only then reports success, so closing the gate freezes it before its outcome. The
 * profile calls have no gate; a fetch offers a callback at its start instead.
 */
#pragma once

#include "account/AccountServiceProtocol.h"
#include "account/AuthError.h"
#include "account/UserProfileServiceProtocol.h"

#include <QStringList>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

// A gate a fake call waits at until the test opens it (to look at fields mid-operation).
class FakeGate {
public:
    // With the gate open the call goes straight on without suspending; otherwise its handle is
    // parked until open() resumes it.
    struct Awaiter {
        FakeGate *gate;
        bool await_ready() const { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> h) { gate->m_waiters.push_back(h); }
        void await_resume() {}
    };
    bool closed() const { return !m_open; }
    void close() { m_open = false; }
    void open()
    {
        m_open = true;
        // The list is emptied before anything resumes, so a call that closes the gate and waits
        // again joins a fresh list, not the one being walked. The resumed calls run inside open(),
        // up to their next suspension.
        for (auto h : std::exchange(m_waiters, {}))
            h.resume();
    }
    int waiting() const { return int(m_waiters.size()); }

private:
    bool m_open = true;
    // Not owned: a parked coroutine must stay alive until open() resumes it.
    std::vector<std::coroutine_handle<>> m_waiters;
};

// The account service with scripted outcomes: set a result, or an error to throw (any exception).
class FakeAccountService : public AccountServiceProtocol {
public:
    // A call that succeeds dereferences its user, so set the matching one before signing up,
    // signing in or verifying.
    std::optional<User> signInUser, signUpUser, verifyUser;
    std::optional<User> restoreUser;
    // A hook fails its call by throwing; one that returns lets the call carry on to its result.
    std::function<void()> failSignIn, failSignUp, failSignOut, failRestore, failReset, failResend, failVerify,
        failUpdate;
    std::optional<User> signedInUser; // what currentUser() answers
    std::optional<QString> notUsed;   // what storedSessionNotUsed() answers
    bool recoveryOpen = false;        // a verified reset link's session is held
    QStringList calls;
    FakeGate gate; // every call waits here first

    QCoro::Task<User> signUp(QString email, QString password) override
    {
        calls << QStringLiteral("signUp:%1:%2").arg(email, password);
        co_await wait();
        if (failSignUp)
            failSignUp();
        signedInUser = signUpUser;
        co_return User(*signUpUser);
    }
    QCoro::Task<User> signIn(QString email, QString password) override
    {
        calls << QStringLiteral("signIn:%1:%2").arg(email, password);
        co_await wait();
        if (failSignIn)
            failSignIn();
        signedInUser = signInUser;
        co_return User(*signInUser);
    }
    QCoro::Task<void> signOut() override
    {
        calls << QStringLiteral("signOut");
        co_await wait();
        // Cleared before the hook runs, so a failed sign-out still leaves nobody signed in.
        signedInUser.reset();
        if (failSignOut)
            failSignOut();
    }
    QCoro::Task<std::optional<User>> restoreSession() override
    {
        calls << QStringLiteral("restore");
        co_await wait();
        if (failRestore)
            failRestore();
        // With no user scripted, a restore succeeds with an empty answer and also clears the
        // signed-in user.
        signedInUser = restoreUser;
        co_return std::optional<User>(restoreUser);
    }
    QCoro::Task<void> resetPassword(QString email) override
    {
        calls << QStringLiteral("reset:%1").arg(email);
        co_await wait();
        if (failReset)
            failReset();
    }
    QCoro::Task<void> resendConfirmation(QString email) override
    {
        calls << QStringLiteral("resend:%1").arg(email);
        co_await wait();
        if (failResend)
            failResend();
    }
    QCoro::Task<User> verifyRecoveryToken(QString tokenHash) override
    {
        calls << QStringLiteral("verify:%1").arg(tokenHash);
        co_await wait();
        // Dropped before the hook runs, so a link that fails also ends a recovery opened by an
        // earlier one.
        recoveryOpen = false;
        if (failVerify)
            failVerify();
        recoveryOpen = true;
        co_return User(*verifyUser);
    }
    QCoro::Task<void> updatePassword(QString newPassword) override
    {
        calls << QStringLiteral("update:%1").arg(newPassword);
        co_await wait();
        if (failUpdate)
            failUpdate();
        // Reached only on success; after a failed update the recovery stays open for another try.
        recoveryOpen = false;
    }
    void endRecovery() override { recoveryOpen = false; }
    std::optional<User> currentUser() const override { return signedInUser; }
    std::optional<QString> storedSessionNotUsed() const override { return notUsed; }

private:
    QCoro::Task<void> wait()
    {
        // A named local lives in the coroutine's frame and so survives the suspension.
        FakeGate::Awaiter awaiter{&gate};
        co_await awaiter;
    }
};

// The profile table with scripted rows.
class FakeUserProfileService : public UserProfileServiceProtocol {
public:
    std::optional<UserProfile> profile;        // what a fetch answers (none: no row)
    std::function<void()> failFetch, failComplete;
    QStringList calls;
    std::function<void()> onFetch; // runs when a fetch starts (to look at fields then)

    QCoro::Task<std::optional<UserProfile>> fetchProfile(QString userId) override
    {
        calls << QStringLiteral("fetch:%1").arg(userId);
        if (onFetch)
            onFetch();
        if (failFetch)
            failFetch();
        co_return std::optional<UserProfile>(profile);
    }
    QCoro::Task<void> completeOnboarding(QString userId) override
    {
        calls << QStringLiteral("complete:%1").arg(userId);
        if (failComplete)
            failComplete();
        // Changes the scripted row, so the next fetch answers onboarded. Without a row the call
        // succeeds and changes nothing.
        if (profile)
            profile->hasCompletedOnboarding = true;
        co_return;
    }
};
