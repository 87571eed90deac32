#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class Preferences;

// Where the account and the AI proxy live. The two addresses form one deployment: both on this
// machine (the stand-in) or both https elsewhere, so a real account's token never goes to a local
// port and a local token never leaves the machine.
struct BackendSettings {
    static constexpr const char *backendURLKey = "backendURL";
    static constexpr const char *publicKeyKey = "backendPublicKey";
    static constexpr const char *aiProxyBaseURLKey = "aiProxyBaseURL";
    static constexpr const char *defaultBackendURL = "http://127.0.0.1:8790";
    static constexpr const char *defaultAIProxyBaseURL = "http://127.0.0.1:8790";
    // The local stand-in's public key (what `standin key` prints). Public by design: it only names
    // the project; access comes from the user's own token.
    static const char *defaultPublicKey();

    // A setting that is written (even blank, or unreadable) is never replaced by its default: the
    // default server is one any local user can run.
    QString backendURL;
    QString publicKey;
    QString aiProxyBaseURL;
    // Settings present with a value that is no text (a number, a null, a list, an unreadable entry).
    QStringList notText;

    static BackendSettings read(const Preferences *defaults);
    // Why the pair cannot be used together, or none when it can.
    std::optional<QString> deploymentProblem() const;
};
