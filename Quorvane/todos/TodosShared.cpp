// The shared to-do service, built on first use from the installed platform and the deployment
// settings, borrowing the session owner's token.
#include "ToDoService.h"
#include "account/AccountService.h"
#include "account/BackendSettings.h"
#include "net/QtHttpTransport.h"
#include "platform/Platform.h"

ToDoService &ToDoService::shared()
{
    static ToDoService *instance = [] {
        const BackendSettings settings = BackendSettings::read(Platform::current().preferences);
        Environment env;
        env.transport = QtHttpTransport::shared();
        env.backendURL = settings.backendURL;
        env.publicKey = settings.publicKey;
        env.tokens = &AccountService::shared();
        env.account = &AccountService::shared();
        env.clock = Platform::current().clock;
        return new ToDoService(env); // lives for the whole process
    }();
    return *instance;
}
