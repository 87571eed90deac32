#pragma once

#include <QString>

class KeychainServiceProtocol;

namespace TTSNetwork {

enum class TokenRead { found, missing, unavailable };
// The access token, or why there is none: a store that cannot be read is not a signed-out user.
TokenRead readAccessToken(KeychainServiceProtocol *keychainService, QString *token);

} // namespace TTSNetwork
