// Signs a local user in against a backend (the stand-in) and stores the whole session in the
// secret store, as signing in from the app would, so Quorvane starts signed in. The user is created
// on first use with a random password kept in --password-file (0600), and its profile is marked
// onboarded. An already stored session of that backend that it accepts is kept.
//   quorvane-provision-token --backend URL --email ADDRESS --password-file FILE [--key PUBLIC_KEY]
#include "account/AccountService.h"
#include "account/AuthApiClient.h"
#include "account/AuthError.h"
#include "account/BackendSettings.h"
#include "account/TokenStore.h"
#include "account/UserProfileService.h"
#include "net/Postgrest.h"
#include "net/QtHttpTransport.h"
#include "platform/linux/RegularFile.h"
#include "platform/linux/ProcNetListeners.h"
#include "platform/linux/SecretServiceStore.h"
#include "platform/linux/SystemClock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUuid>
#include <cstdio>

namespace {

std::optional<QString> readOrCreatePassword(const QString &path)
{
    if (const std::optional<QByteArray> kept = readRegularFile(path)) {
        const QString text = QString::fromUtf8(*kept).trimmed();
        if (!text.isEmpty())
            return text;
    }
    const QString password = QUuid::createUuid().toString(QUuid::WithoutBraces) + QUuid::createUuid().toString(QUuid::Id128);
    // A password the file does not hold would be lost: the account could never be signed in again.
    if (const std::optional<QString> failure =
            replaceFile(path, password.toUtf8(), QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        std::fprintf(stderr, "provision: %s\n", qPrintable(*failure));
        return std::nullopt;
    }
    return password;
}

struct Job {
    AccountService *session;
    UserProfileService *profiles;
    QString email;
    QString passwordFile;
};

QCoro::Task<int> provision(Job job)
{
    std::optional<User> user;
    try {
        user = co_await job.session->restoreSession();
    } catch (const AuthError &e) {
        std::fprintf(stderr, "provision: %s\n", qPrintable(e.errorDescription()));
        co_return 1;
    }
    const auto isAsked = [&job](const std::optional<User> &u) {
        return u && u->email.value_or(QString()).compare(job.email, Qt::CaseInsensitive) == 0;
    };
    if (!isAsked(user)) {
        user.reset(); // another account's session: never to be taken for the one asked for
        const std::optional<QString> password = readOrCreatePassword(job.passwordFile);
        if (!password) {
            std::fprintf(stderr, "provision: cannot write %s\n", qPrintable(job.passwordFile));
            co_return 1;
        }
        try {
            user = co_await job.session->signIn(job.email, *password);
        } catch (const AuthError &e) {
            if (e.errorCase() != AuthError::invalidCredentials) {
                std::fprintf(stderr, "provision: %s\n", qPrintable(e.errorDescription()));
                co_return 1;
            }
        }
        if (!user) {
            try {
                user = co_await job.session->signUp(job.email, *password);
            } catch (const AuthError &e) {
                std::fprintf(stderr, "provision: %s\n", qPrintable(e.errorDescription()));
                co_return 1;
            }
        }
    }
    if (!isAsked(user)) {
        std::fprintf(stderr, "provision: the backend signed in %s, not %s\n",
                     qPrintable(user->email.value_or(QStringLiteral("an account without an address"))),
                     qPrintable(job.email));
        co_return 1;
    }
    try {
        const QString id = user->id;
        const std::optional<UserProfile> profile = co_await job.profiles->fetchProfile(id);
        if (!profile || !profile->hasCompletedOnboarding)
            co_await job.profiles->completeOnboarding(id);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "provision: the profile could not be marked onboarded: %s\n",
                     qPrintable(AuthError::describe(e)));
        co_return 1;
    }
    std::fprintf(stderr, "provision: signed in as %s\n", qPrintable(job.email));
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption backend(QStringLiteral("backend"), QStringLiteral("Backend address."), QStringLiteral("URL"),
                                     QString::fromLatin1(BackendSettings::defaultBackendURL));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Backend public key."), QStringLiteral("KEY"),
                                 QString::fromLatin1(BackendSettings::defaultPublicKey()));
    const QCommandLineOption email(QStringLiteral("email"), QStringLiteral("The local user."), QStringLiteral("ADDRESS"),
                                   QStringLiteral("local@quorvane.test"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("Where the local user's password is kept."), QStringLiteral("FILE"));
    parser.addOptions({backend, key, email, passwordFile});
    parser.process(app);
    if (!parser.isSet(passwordFile)) {
        std::fprintf(stderr, "provision: --password-file is required\n");
        return 2;
    }

    SystemClock clock;
    QNetworkAccessManager network;
    QtHttpTransport transport(&network);
    // The password and the session go to a server of this user only, and the session is stored
    // as the backend's own.
    ProcNetListeners listeners;
    transport.setLocalListeners(&listeners);
    SecretServiceStore store;
    TokenStore tokenStore(&store);
    tokenStore.bindToBackend(parser.value(backend));
    AuthApiClient api(&transport, parser.value(backend), parser.value(key), &clock);
    AccountService session(&tokenStore, &api, &clock);
    PostgrestClient tables(&transport, parser.value(backend), parser.value(key));
    UserProfileService profiles(&tables, &session, &clock);

    int code = 1;
    const Job job{&session, &profiles, parser.value(email), parser.value(passwordFile)};
    QTimer::singleShot(0, &app, [&] {
        [](Job j, int *out) -> QCoro::Task<void> {
            *out = co_await provision(j);
            QCoreApplication::exit(0);
        }(job, &code);
    });
    app.exec();
    return code;
}
