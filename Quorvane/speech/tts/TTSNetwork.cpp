/*
 * Reads the access token from a store and reports store errors as a result value instead of an
 * exception.
 */
#include "TTSNetwork.h"

#include "account/TokenStore.h"

namespace TTSNetwork {

TokenRead readAccessToken(TokenStoreProtocol *tokenStore, QString *token)
{
    if (!tokenStore)
        return TokenRead::unavailable;
    try {
        const std::optional<QString> value =
            tokenStore->retrieve(QString::fromLatin1(TokenStore::accessTokenAccount));
        if (!value)
            return TokenRead::missing;
        *token = *value;
        return TokenRead::found;
    } catch (const TokenStoreError &e) {
        // Only retrieveFailed means the store could not be read; its other errors count as no
        // token.
        return e.errorCase() == TokenStoreError::retrieveFailed ? TokenRead::unavailable : TokenRead::missing;
    } catch (const std::exception &) {
        return TokenRead::unavailable;
    }
}

} // namespace TTSNetwork
