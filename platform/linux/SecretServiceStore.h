#pragma once

#include "platform/SecureStore.h"

#include <chrono>
#include <memory>

// Secrets in the freedesktop Secret Service (gnome-keyring, KWallet...), through libsecret's
// synchronous API on a worker thread of its own. The caller waits a bounded time and never runs an
// event loop; a service that does not answer in time reads as Unavailable.
//
// Never prompts: a locked collection or item, or no secret service on the bus, is Unavailable
// (never ItemNotFound, which would read as "signed out"). New items go to the default collection.
class SecretServiceStore final : public SecureStore {
public:
    static constexpr const char *schemaName = "rez.uroridezev.adu.Token";

    explicit SecretServiceStore(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~SecretServiceStore() override;

    ReadResult read(const QString &service, const QString &account) override;
    Status write(const QString &service, const QString &account, const QByteArray &value) override;
    Status remove(const QString &service, const QString &account) override;

    // Opens the connection to the secret service in the background (returns at once), so the
    // first token read of the first action does not pay for it.
    void warmUp();

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};
