#pragma once

#include <QString>

class TokenStoreProtocol;

namespace TTSNetwork {

enum class TokenRead { found, missing, unavailable };
// The access token, or why there is none: a store that cannot be read is not a signed-out user.
TokenRead readAccessToken(TokenStoreProtocol *tokenStore, QString *token);

} // namespace TTSNetwork
