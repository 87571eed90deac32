/*
 * Reads a user's profile row and marks onboarding as finished, through the table client and with
 * the session owner's access token. Both operations get the token first, send one request and
 * check that the reply really holds a row. Failures are logged and thrown on, except that a
 * missing row makes fetchProfile() return none.
 */
#include "UserProfileService.h"

#include "AuthError.h"
#include "TokenRefresher.h"
#include "net/Postgrest.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QJsonArray>

namespace {
const QString kTable = QStringLiteral("user_profiles");

// A reply we could not use, in the words the logs and the view model show.
class ProfileReplyError : public LocalizedError {
public:
    explicit ProfileReplyError(QString text) : m_text(std::move(text)) {}
    QString errorDescription() const override { return m_text; }

private:
    QString m_text;
};
} // namespace

UserProfileService::UserProfileService(PostgrestClient *tables, TokenRefresher *session, Clock *clock)
    : m_tables(tables), m_session(session), m_clock(clock)
{
    qCInfo(lcAuth, "UserProfileService initialized");
}

// A PATCH changes only the columns it names, so the other fields of the row keep their values.
QJsonObject UserProfileService::onboardingUpdate(const QDateTime &onboardedAt, const QDateTime &updatedAt)
{
    return QJsonObject{{QStringLiteral("has_completed_onboarding"), true},
                       {QStringLiteral("onboarded_at"), onboardedAt.toUTC().toString(Qt::ISODateWithMs)},
                       {QStringLiteral("updated_at"), updatedAt.toUTC().toString(Qt::ISODateWithMs)}};
}

// Turns "nobody is signed in" into an exception, so both operations can use the token without a
// check. Errors thrown by accessToken() pass through unchanged.
QCoro::Task<QString> UserProfileService::token()
{
    const std::optional<QString> token = co_await m_session->accessToken();
    if (!token)
        throw AuthError(AuthError::sessionExpired);
    co_return *token;
}

QCoro::Task<std::optional<UserProfile>> UserProfileService::fetchProfile(QString userId)
{
    qCInfo(lcAuth, "Fetching profile for user: %s", logText(userId).constData());
    std::optional<UserProfile> profile;
    try {
        // The token is fetched inside the try block, so a session failure is logged like a failed
        // request.
        const QString accessToken = co_await token();
        PostgrestQuery query(kTable);
        query.select().eqId(QStringLiteral("user_id"), userId).single();
        const HttpResponse reply = co_await m_tables->get(query, accessToken);
        // A body that is no JSON object becomes an empty one. UserProfile::fromJson() refuses that
        // for lack of an id, so it ends in the same error as a malformed row.
        profile = UserProfile::fromJson(reply.jsonObject().value_or(QJsonObject()));
        if (!profile)
            throw ProfileReplyError(QStringLiteral("The profile could not be read."));
    } catch (const PostgrestError &e) {
        qCCritical(lcAuth, "Failed to fetch profile: %s", logText(e.errorDescription()).constData());
        // Having no row is a valid answer, not a failure, so the caller gets none. Other table
        // errors are rethrown with their type intact.
        if (e.isNoRows())
            co_return std::nullopt;
        throw;
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Failed to fetch profile: %s", logText(AuthError::describe(e)).constData());
        throw;
    }
    qCInfo(lcAuth, "Profile fetched successfully for user: %s", logText(userId).constData());
    co_return profile;
}

QCoro::Task<void> UserProfileService::completeOnboarding(QString userId)
{
    qCInfo(lcAuth, "Completing onboarding for user: %s", logText(userId).constData());
    try {
        const QString accessToken = co_await token();
        const QDateTime onboardedAt = m_clock->now();
        const QDateTime updatedAt = m_clock->now();
        PostgrestQuery query(kTable);
        // This makes the server send back the rows it changed. Without it a successful PATCH has
        // no body, and the check below would take it for an update that reached no row.
        query.eqId(QStringLiteral("user_id"), userId).prefer(QStringLiteral("return=representation"));
        const QJsonDocument body(onboardingUpdate(onboardedAt, updatedAt));
        const HttpResponse reply = co_await m_tables->patch(query, body, accessToken);
        // An update that reached no row saved nothing.
        const std::optional<QJsonDocument> rows = reply.json();
        if (!rows || !rows->isArray() || rows->array().isEmpty())
            throw ProfileReplyError(QStringLiteral("No profile row was updated."));
    } catch (const std::exception &e) {
        qCCritical(lcAuth, "Failed to complete onboarding: %s", logText(AuthError::describe(e)).constData());
        // Rethrown after logging, so the caller does not take the mark as saved.
        throw;
    }
    qCInfo(lcAuth, "Onboarding completed successfully for user: %s", logText(userId).constData());
}
