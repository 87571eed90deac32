// The process's shared account objects, built on first use from the installed platform and the
// deployment settings (read once: changing them takes a restart).
#include "AccountService.h"
#include "AuthApiClient.h"
#include "AuthViewModel.h"
#include "BackendSettings.h"
#include "TokenStore.h"
#include "UserProfileService.h"
#include "net/Postgrest.h"
#include "net/QtHttpTransport.h"
#include "platform/Platform.h"

namespace {
const BackendSettings &settings()
{
    static const BackendSettings s = BackendSettings::read(Platform::current().preferences);
    return s;
}
} // namespace

TokenStore &TokenStore::shared()
{
    static TokenStore instance(Platform::current().secureStore);
    // The binding sits in the initializer of a second static, so it runs once, and before the
    // first caller receives the store.
    static const bool bound = [] {
        instance.bindToBackend(settings().backendURL);
        return true;
    }();
    Q_UNUSED(bound);
    return instance;
}

AccountService &AccountService::shared()
{
    // Declared before the service that points to it. Function statics are destroyed in reverse
    // order of construction, so the client outlives the service; the token store does too, being
    // complete before the service is.
    static AuthApiClient api(QtHttpTransport::shared(), settings().backendURL, settings().publicKey,
                             Platform::current().clock);
    static AccountService instance(&TokenStore::shared(), &api, Platform::current().clock);
    return instance;
}

UserProfileService &UserProfileService::shared()
{
    static PostgrestClient tables(QtHttpTransport::shared(), settings().backendURL, settings().publicKey);
    static UserProfileService instance(&tables, &AccountService::shared(), Platform::current().clock);
    return instance;
}

AuthViewModel &AuthViewModel::shared()
{
    // Created with new and not deleted here, so unlike the objects above it has no destructor run
    // at process exit.
    static AuthViewModel *instance = [] {
        auto *vm = new AuthViewModel(&AccountService::shared(), &UserProfileService::shared(),
                                     Platform::current().clock, Platform::current().analytics);
        // Connected inside the initializer, so repeated calls to shared() do not add a second
        // connection.
        QObject::connect(&AccountService::shared(), &AccountService::sessionEnded, vm, &AuthViewModel::onSessionEnded);
        return vm;
    }();
    return *instance;
}
