/*
 * Turns account failures into text for the user and sorts raw failure text into cases. The
 * mapError overload for exceptions first asks describe for a description, then matches its words,
 * so the wording of a failure decides its case. The text methods work from the stored case, and
 * errorDescription adds the stored message for networkError and unknown.
 */
#include "AuthError.h"

QString AuthError::errorDescription() const
{
    switch (m_case) {
    case networkError:
        return QStringLiteral("Network error: ") + m_message;
    case unknown:
        return m_message;
    case invalidCredentials:
        return QStringLiteral("Invalid email or password");
    case emailAlreadyInUse:
        return QStringLiteral("This email is already registered");
    case weakPassword:
        return QStringLiteral("Password must be at least 6 characters");
    case invalidEmail:
        return QStringLiteral("Please enter a valid email address");
    case sessionExpired:
        return QStringLiteral("Your session has expired. Please sign in again.");
    case keyringUnavailable:
        return QString::fromLatin1(keyringUnavailableText);
    }
    // Reached only by a value outside the enum, as each case above returns.
    return {};
}

QString AuthError::recoverySuggestion() const
{
    switch (m_case) {
    case networkError:
        return QStringLiteral("Check your internet connection and try again");
    case unknown:
        return QStringLiteral("Please try again");
    case invalidCredentials:
        return QStringLiteral("Check your email and password and try again");
    case emailAlreadyInUse:
        return QStringLiteral("Try signing in instead, or use a different email");
    case weakPassword:
        return QStringLiteral("Choose a stronger password with at least 6 characters");
    case invalidEmail:
        return QStringLiteral("Enter a valid email address like name@example.com");
    case sessionExpired:
        return QStringLiteral("Sign in again to continue");
    case keyringUnavailable:
        return QStringLiteral("Unlock the keyring, then try again");
    }
    return {};
}

AuthError AuthError::mapError(const QString &description)
{
    const QString lower = description.toLower();
    const auto has = [&lower](const char *word) { return lower.contains(QLatin1String(word)); };
    // This rule must precede the invalidEmail one: "Invalid email or password" also contains
    // "invalid email" and would otherwise be reported as a malformed address.
    if (has("invalid login credentials") || has("invalid email or password"))
        return AuthError(invalidCredentials);
    if (has("user already registered") || has("email already"))
        return AuthError(emailAlreadyInUse);
    if ((has("password") && has("weak")) || has("password should be"))
        return AuthError(weakPassword);
    if (has("invalid email") || has("email format"))
        return AuthError(invalidEmail);
    // Tested before the session rule, so "Network session expired" becomes networkError. The
    // description is kept because errorDescription shows it.
    if (has("network") || has("connection") || has("offline"))
        return AuthError(networkError, description);
    if (has("expired") || has("session"))
        return AuthError(sessionExpired);
    return AuthError(unknown, description);
}

QString AuthError::describe(const std::exception &error)
{
    // The pointer form of dynamic_cast gives null for other exception types instead of throwing,
    // which leads to the what() fallback.
    if (const auto *localized = dynamic_cast<const LocalizedError *>(&error))
        return localized->errorDescription();
    return QString::fromUtf8(error.what());
}
