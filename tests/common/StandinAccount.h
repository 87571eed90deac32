// The built application's settings pointed at a stand-in, with a user signed in the way
// scripts/run does it: the whole session in the keyring, the profile onboarded.
#pragma once

#include "platform/linux/JsonPreferences.h"

#include <QProcess>
#include <QStringList>

// Returns the provisioning tool's exit code (-1 when it did not finish in time).
inline int signInAtStandin(const QString &provisionBin, const QString &backend, const QString &email,
                           const QString &passwordFile, int waitMs = 30000)
{
    JsonPreferences prefs(JsonPreferences::defaultFilePath());
    prefs.setString(QStringLiteral("aiProxyBaseURL"), backend);
    prefs.setString(QStringLiteral("backendURL"), backend);
    QProcess provision;
    provision.setProcessChannelMode(QProcess::ForwardedChannels);
    provision.start(provisionBin, {QStringLiteral("--backend"), backend, QStringLiteral("--email"), email,
                                   QStringLiteral("--password-file"), passwordFile});
    if (!provision.waitForFinished(waitMs))
        return -1;
    return provision.exitCode();
}
