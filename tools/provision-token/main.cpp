// Stores an access token (read from standard input) in the secret store, as signing in would.
// Used to connect a local Quorvane to the local stand-in server.
#include "account/KeychainService.h"
#include "platform/linux/SecretServiceStore.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    const QString token = in.readLine().trimmed();
    if (token.isEmpty()) {
        std::fprintf(stderr, "provision-token: no token on standard input\n");
        return 2;
    }
    SecretServiceStore store;
    KeychainService keychain(&store);
    try {
        keychain.saveAccessToken(token);
    } catch (const KeychainError &e) {
        std::fprintf(stderr, "provision-token: %s\n", qPrintable(e.errorDescription()));
        return 1;
    }
    return 0;
}
