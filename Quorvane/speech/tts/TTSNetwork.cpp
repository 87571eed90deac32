#include "TTSNetwork.h"

#include "account/KeychainService.h"

namespace TTSNetwork {

TokenRead readAccessToken(KeychainServiceProtocol *keychainService, QString *token)
{
    if (!keychainService)
        return TokenRead::unavailable;
    try {
        const std::optional<QString> value =
            keychainService->retrieve(QString::fromLatin1(KeychainService::accessTokenAccount));
        if (!value)
            return TokenRead::missing;
        *token = *value;
        return TokenRead::found;
    } catch (const KeychainError &e) {
        return e.errorCase() == KeychainError::retrieveFailed ? TokenRead::unavailable : TokenRead::missing;
    } catch (const std::exception &) {
        return TokenRead::unavailable;
    }
}

} // namespace TTSNetwork
