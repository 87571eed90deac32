// What the end-to-end tests do around the built application in the desktop session: run a small
// tool, sign a user in as scripts/run does and start the application, see the home window come up.
#pragma once

#include "StandinServer.h"
#include "Tools.h"
#include "WatchedProcess.h"
#include "platform/linux/JsonPreferences.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace desktopapp {

constexpr int kToolWaitMs = 30000;

// A tool's standard output; empty when it did not end within its bound.
inline QString runTool(const QString &program, const QStringList &args)
{
    return QString::fromUtf8(tools::run(program, args, kToolWaitMs).out);
}

// Waits for a window with that name to show, then gives it the focus and waits until it has it.
inline tools::Ran activateWindow(const QString &name)
{
    return tools::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                                  name, QStringLiteral("windowactivate"), QStringLiteral("--sync")},
                      kToolWaitMs);
}

// Signs `email` in against `backend` and stores the whole session in the keyring, the profile
// onboarded; the password goes to `passwordFile`. True when the provisioning tool succeeded.
inline bool provisionSignedInUser(const QString &provisionBin, const QString &backend, const QString &email,
                                  const QString &passwordFile)
{
    const tools::Ran provision = tools::run(provisionBin, {QStringLiteral("--backend"), backend, QStringLiteral("--email"),
                                                           email, QStringLiteral("--password-file"), passwordFile},
                                            kToolWaitMs);
    if (!provision.ok())
        qWarning("%s", provision.failure().constData());
    return provision.ok();
}

// Starts the stand-in, points the application's settings at it, signs `email` in and starts the
// built application (QUORVANE_BIN, PROVISION_BIN: the e2e tests define both) with its log followed.
// Empty when all went well, else what failed.
inline QString startSignedInApp(standin::Server &server, WatchedProcess &app, const QString &email,
                                const QString &passwordFile)
{
    if (!server.start())
        return QString::fromStdString(server.error());
    const QString backend = QString::fromStdString(server.baseUrl());
    JsonPreferences prefs(JsonPreferences::defaultFilePath());
    prefs.setString(QStringLiteral("aiProxyBaseURL"), backend);
    prefs.setString(QStringLiteral("backendURL"), backend);
    if (!provisionSignedInUser(QStringLiteral(PROVISION_BIN), backend, email, passwordFile))
        return QStringLiteral("could not sign %1 in").arg(email);
    app.startApplication(QStringLiteral(QUORVANE_BIN));
    if (!app.process.waitForStarted(kToolWaitMs))
        return QStringLiteral("the application did not start");
    return {};
}

// Whether the home window shows. Wait with QTest::qWaitFor, not QTRY: QTRY looks again after a
// success, and a look through xdotool can miss once (a window destroyed in the middle of its search).
inline bool homeWindowShown()
{
    const QString ids = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--name"), QStringLiteral("^Quorvane$")});
    for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
        if (runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id})
                .contains(QStringLiteral("1200x750")))
            return true;
    }
    return false;
}

// Whether the application (its debug log followed) last saw itself inactive; with no such line yet it
// has not been active. Qt on X11 reports the application inactive only once another window has held
// the focus for a while (a quick switch away and back is no switch): a test that switches windows
// keeps the other one in front until this holds, as a user's switch does.
inline bool applicationInactive(const WatchedProcess &app)
{
    for (qsizetype i = app.lines.size() - 1; i >= 0; --i) {
        if (app.lines.at(i).contains(QLatin1String("Application became inactive")))
            return true;
        if (app.lines.at(i).contains(QLatin1String("Application became active")))
            return false;
    }
    return true;
}

// The home window opens and takes the focus at every start. Qt asks the window manager for the focus
// only once it has seen the window mapped, which on a busy machine can be well after the window
// shows: a test gives the focus to a window of its own only once the application (debug log
// followed) has been active with the home window up, or the home window takes it back.
inline bool homeWindowUp(const WatchedProcess &app)
{
    return app.saw(QStringLiteral("Application became active")) && homeWindowShown();
}

} // namespace desktopapp
