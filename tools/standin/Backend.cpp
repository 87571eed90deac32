// The hosted backend's auth REST API (/auth/v1) and the user_profiles table (/rest/v1), answered the
// way the hosted services answer them, so the app's real client can run against this stand-in.
#include "Backend.h"

#include "CustomShortcutsTable.h"
#include "Jwt.h"
#include "StandinServer.h"
#include "Store.h"
#include "TodosTable.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace standin {

namespace {

// In seconds, while created_at of a link is in milliseconds; redeemLinkToken multiplies by 1000
// before comparing.
constexpr qint64 kLinkLifetimeSecs = 3600;
// The refusals in signup and putUser spell out the number 6 in their text, so change them together
// with this.
constexpr int kMinPasswordLength = 6;

using Context = std::shared_ptr<BackendContext>;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The auth API's time form: "2026-01-02T03:04:05.678Z".
QString authTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// PostgREST's form of a timestamptz: "2026-01-02T03:04:05.678+00:00".
QString tableTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("+00:00");
}

// A QJsonDocument holds only an array or an object. Any other value passes through toObject and is
// written as an empty object.
std::string text(const QJsonValue &v)
{
    const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    return doc.toJson(QJsonDocument::Compact).toStdString();
}

// The auth API's error shape for everything but the token grants.
Answer authError(int status, const char *code, const QString &message)
{
    return json(status, QJsonObject{{QStringLiteral("code"), status},
                                    {QStringLiteral("error_code"), QLatin1String(code)},
                                    {QStringLiteral("msg"), message}});
}

// The token endpoint's OAuth shape.
Answer grantError(const QString &description, const char *error = "invalid_grant")
{
    return json(400, QJsonObject{{QStringLiteral("error"), QLatin1String(error)},
                                 {QStringLiteral("error_description"), description}});
}


// Gives nullopt for an empty body, malformed JSON and valid JSON whose top level is not an object,
// so callers need one test for all three.
std::optional<QJsonObject> bodyObject(const Call &call)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(call.body));
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Returns URL-safe base64 without padding: 18 bytes give 24 characters, 32 bytes give 43. It draws
// on libsodium, which installBackend initialises before any route exists.
QString randomToken(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    randombytes_buf(random.data(), size_t(random.size()));
    return QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Returns 64 lowercase hex digits of the UTF-8 form. Issuing and redeeming a link must both go
// through here or the stored hash would not be found.
std::string sha256(const QString &value)
{
    return QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString();
}

bool validEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s.]+$"));
    return email.size() <= 255 && pattern.match(email).hasMatch();
}

// One row of users as userWhere reads it. It is a copy, so a change to it reaches the database
// only through a separate UPDATE.
struct User {
    std::string id;
    std::string email;
    // Empty when the column is NULL, which means the account has no password; passwordMatches then
    // refuses every password.
    std::string passwordHash;
    qint64 createdMs = 0;
    // No value means the address is not confirmed, and passwordGrant refuses to sign the user in.
    std::optional<qint64> confirmedMs;
    std::optional<qint64> lastSignInMs;
    qint64 updatedMs = 0;
};

// Serves the auth endpoints and the profile table over one shared context. It must be owned by a
// shared_ptr, because install calls shared_from_this for the route handlers.
class Backend : public std::enable_shared_from_this<Backend> {
public:
    explicit Backend(Context c) : ctx(std::move(c)) {}

    void install(Server &server);

private:
    // ---- store (callers hold no lock; each helper takes it) ----
    std::optional<User> userWhere(const char *column, const std::string &value);
    std::optional<User> userById(const std::string &id) { return userWhere("id", id); }
    std::optional<User> userByEmail(const std::string &email) { return userWhere("email", email); }
    std::string hashPassword(const QString &password) const;
    bool passwordMatches(const User &user, const QString &password) const;
    std::string createUser(const std::string &email, const std::string &hash, bool confirmed);
    void setColumn(const std::string &userId, const char *column, qint64 ms);
    QString issueLinkToken(const std::string &userId, const char *kind);
    std::optional<std::string> redeemLinkToken(const QString &tokenHash, const char *kind);
    Answer startSession(const User &user);
    QJsonObject userJson(const User &user) const;
    QJsonObject sessionJson(const User &user, const std::string &sessionId, const QString &refreshToken);
    void mailConfirmation(const std::string &email, const QString &tokenHash);

    // ---- auth endpoints ----
    Answer signup(const Call &call);
    Answer token(const Call &call);
    Answer passwordGrant(const QJsonObject &body);
    Answer refreshGrant(const QJsonObject &body);
    Answer logout(const Call &call);
    Answer recover(const Call &call);
    Answer resend(const Call &call);
    Answer verify(const Call &call);
    Answer verifyLink(const Call &call);
    Answer getUser(const Call &call);
    Answer putUser(const Call &call);
    std::optional<Answer> refuseUnauthenticated(const Call &call) const;
    // Shared by verify and verifyLink: returns the user, or nullopt with the answer to send placed
    // in failure. On success failure is left untouched.
    std::optional<User> verified(const Call &call, const QString &tokenHash, const QString &type, Answer &failure);

    // ---- user_profiles ----
    Answer profiles(const Call &call);

    // Shared with the other installed tables. Its database handle is used here only while dbMutex
    // is held.
    Context ctx;
};

std::optional<User> Backend::userWhere(const char *column, const std::string &value)
{
    std::lock_guard lock(*ctx->dbMutex);
    // A column name cannot be a bound parameter, so it is joined into the SQL and must be a
    // literal from the code; the value from outside is bound. The column order here fixes the
    // indexes read below.
    const std::string sql = std::string("SELECT id, email, COALESCE(password_hash, ''), created_at, email_confirmed_at,"
                                        " last_sign_in_at, COALESCE(updated_at, created_at) FROM users WHERE ")
                            + column + " = ?1 COLLATE NOCASE";
    Statement s(ctx->db, sql.c_str());
    s.bind(1, value);
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    User u;
    u.id = s.text(0);
    u.email = s.text(1);
    u.passwordHash = s.text(2);
    // Older stores kept seconds.
    u.createdMs = s.integer(3) < 100000000000LL ? s.integer(3) * 1000 : s.integer(3);
    // NULL must stay an empty optional: read as a plain integer it would become 0 and count as
    // confirmed in 1970.
    if (!s.isNull(4))
        u.confirmedMs = s.integer(4);
    if (!s.isNull(5))
        u.lastSignInMs = s.integer(5);
    // The same unit test as for createdMs: below 100000000000 the number is taken as seconds, so
    // 1700000000 becomes 1700000000000, while a current value in milliseconds is far above the
    // limit. COALESCE may have supplied created_at here, so both need it.
    u.updatedMs = s.integer(6) < 100000000000LL ? s.integer(6) * 1000 : s.integer(6);
    return u;
}

// Returns an encoded Argon2id string, or an empty string when libsodium fails, for instance for
// want of memory. It is deliberately slow, so callers run it before they take dbMutex.
std::string Backend::hashPassword(const QString &password) const
{
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The fast setting lowers both the work and the memory to the library's minimum. The encoded
    // string carries its own salt and parameters, so hashes made under one setting still verify
    // under the other.
    const unsigned long long ops = ctx->fastPasswordHashing ? crypto_pwhash_argon2id_OPSLIMIT_MIN
                                                            : crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
    const size_t mem = ctx->fastPasswordHashing ? crypto_pwhash_argon2id_MEMLIMIT_MIN
                                                : crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str_alg(out, pw.constData(), size_t(pw.size()), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return std::string(out);
}

// The parameters and salt come from the stored string. The empty test comes first, so an account
// without a password is refused without calling the verifier.
bool Backend::passwordMatches(const User &user, const QString &password) const
{
    const QByteArray pw = password.toUtf8();
    return !user.passwordHash.empty()
           && crypto_pwhash_str_verify(user.passwordHash.c_str(), pw.constData(), size_t(pw.size())) == 0;
}

// Inserts the user and then its profile row, and returns the new id, or an empty string when the
// user could not be inserted. The hash must be ready beforehand, as the lock is held from here to
// the end.
std::string Backend::createUser(const std::string &email, const std::string &hash, bool confirmed)
{
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Read once, so created_at, updated_at, the confirmation time and the profile's times all
    // agree.
    const qint64 now = nowMs();
    std::lock_guard lock(*ctx->dbMutex);
    Statement insert(ctx->db, "INSERT INTO users(id, email, password_hash, created_at, updated_at, email_confirmed_at)"
                              " VALUES(?1, ?2, ?3, ?4, ?4, ?5)");
    insert.bind(1, id);
    insert.bind(2, email);
    insert.bind(3, hash);
    insert.bind(4, now);
    // NULL marks the address as unconfirmed; signup passes confirmed as true when the context asks
    // for no confirmation.
    if (confirmed)
        insert.bind(5, now);
    else
        insert.bindNull(5);
    // Leaving before the profile insert means a refused user gets no profile row.
    if (insert.step() != SQLITE_DONE)
        return {};
    // What the deployment's trigger does: every new account gets its profile row.
    Statement profile(ctx->db, "INSERT OR IGNORE INTO user_profiles(id, user_id, has_completed_onboarding, created_at,"
                               " updated_at) VALUES(?1, ?2, 0, ?3, ?3)");
    // The profile has an id of its own; user_id links it to the account. OR IGNORE keeps an
    // existing row for the same user, since user_id is unique.
    profile.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    profile.bind(2, id);
    // Profile times are stored as text in the table API's form, unlike the millisecond integers in
    // users, so they can be returned as they are.
    profile.bind(3, tableTime(now).toStdString());
    profile.step();
    return id;
}

// Writes one time column of a user. It takes dbMutex itself, so do not call it from a block that
// already holds the lock.
void Backend::setColumn(const std::string &userId, const char *column, qint64 ms)
{
    std::lock_guard lock(*ctx->dbMutex);
    // The name is joined into the statement as text, so callers pass literals such as
    // "last_sign_in_at"; never pass request data here.
    const std::string sql = std::string("UPDATE users SET ") + column + " = ?2 WHERE id = ?1";
    Statement s(ctx->db, sql.c_str());
    s.bind(1, userId);
    s.bind(2, ms);
    s.step();
}

// Makes a one-time link token and returns its plain form for the e-mail. Confirmation and recovery
// are separate kinds, so both links of one user can be live together.
QString Backend::issueLinkToken(const std::string &userId, const char *kind)
{
    // Random bytes are hashed to 64 hex digits and cut to 56, so the token is plain hex and needs
    // no escaping in a link.
    const QString token = QString::fromLatin1(QByteArray::fromStdString(sha256(randomToken(32))).left(56));
    std::lock_guard lock(*ctx->dbMutex);
    // One live link per user and kind: a new e-mail replaces the older link.
    Statement drop(ctx->db, "DELETE FROM one_time_tokens WHERE user_id = ?1 AND kind = ?2");
    drop.bind(1, userId);
    drop.bind(2, std::string(kind));
    drop.step();
    Statement s(ctx->db, "INSERT INTO one_time_tokens(hash, user_id, kind, created_at) VALUES(?1, ?2, ?3, ?4)");
    // Only a hash of the token is stored. The plain token exists in the returned value and the
    // letter, so the table's content cannot be used as a link.
    s.bind(1, sha256(token));
    s.bind(2, userId);
    s.bind(3, std::string(kind));
    s.bind(4, nowMs());
    s.step();
    return token;
}

// Finds the token by its hash and kind, deletes it and returns the user id. A token of the other
// kind is not found and stays in place.
std::optional<std::string> Backend::redeemLinkToken(const QString &tokenHash, const char *kind)
{
    std::lock_guard lock(*ctx->dbMutex);
    Statement find(ctx->db, "SELECT user_id, created_at FROM one_time_tokens WHERE hash = ?1 AND kind = ?2");
    find.bind(1, sha256(tokenHash));
    find.bind(2, std::string(kind));
    if (find.step() != SQLITE_ROW)
        return std::nullopt;
    const std::string userId = find.text(0);
    const qint64 created = find.integer(1);
    // Deleted under the same lock as the lookup and before the age test, so a token works once at
    // most and an expired one is cleared as well.
    Statement drop(ctx->db, "DELETE FROM one_time_tokens WHERE hash = ?1");
    drop.bind(1, sha256(tokenHash));
    drop.step();
    // The limit is 3600 * 1000 = 3600000 ms; a link of exactly that age still passes.
    if (nowMs() - created > kLinkLifetimeSecs * 1000)
        return std::nullopt;
    return userId;
}

// The user object as the auth API sends it. It is built from the given User, not from the
// database, so callers update their copy first when they have just changed a row.
QJsonObject Backend::userJson(const User &u) const
{
    QJsonObject o{{QStringLiteral("id"), QString::fromStdString(u.id)},
                  {QStringLiteral("aud"), QStringLiteral("authenticated")},
                  {QStringLiteral("role"), QStringLiteral("authenticated")},
                  {QStringLiteral("email"), QString::fromStdString(u.email)},
                  {QStringLiteral("phone"), QString()},
                  {QStringLiteral("app_metadata"),
                   QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                               {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
                  {QStringLiteral("user_metadata"), QJsonObject{}},
                  {QStringLiteral("identities"), QJsonArray{}},
                  {QStringLiteral("created_at"), authTime(u.createdMs)},
                  {QStringLiteral("updated_at"), authTime(u.updatedMs)},
                  {QStringLiteral("is_anonymous"), false}};
    // Absent keys, not nulls, tell the client that the address is unconfirmed. Both names carry
    // the same time.
    if (u.confirmedMs) {
        o.insert(QStringLiteral("email_confirmed_at"), authTime(*u.confirmedMs));
        o.insert(QStringLiteral("confirmed_at"), authTime(*u.confirmedMs));
    }
    if (u.lastSignInMs)
        o.insert(QStringLiteral("last_sign_in_at"), authTime(*u.lastSignInMs));
    return o;
}

// Builds the body shared by sign-in and refresh, with a newly signed access token. It stores
// nothing: the session and the refresh token are written by the caller.
QJsonObject Backend::sessionJson(const User &user, const std::string &sessionId, const QString &refreshToken)
{
    // JWT times are whole seconds, so the millisecond clock is divided first. With now at
    // 1700000000 and a lifetime of 3600, exp is 1700003600, and expires_at repeats that number.
    const qint64 now = nowMs() / 1000;
    const qint64 exp = now + ctx->accessTokenSeconds;
    const QJsonObject claims{{QStringLiteral("iss"), QString::fromStdString(ctx->baseUrl() + "/auth/v1")},
                             {QStringLiteral("sub"), QString::fromStdString(user.id)},
                             {QStringLiteral("aud"), QStringLiteral("authenticated")},
                             {QStringLiteral("exp"), exp},
                             {QStringLiteral("iat"), now},
                             {QStringLiteral("email"), QString::fromStdString(user.email)},
                             {QStringLiteral("role"), QStringLiteral("authenticated")},
                             {QStringLiteral("session_id"), QString::fromStdString(sessionId)},
                             {QStringLiteral("is_anonymous"), false}};
    return QJsonObject{{QStringLiteral("access_token"), QString::fromLatin1(jwt::sign(claims, ctx->secret))},
                       {QStringLiteral("token_type"), QStringLiteral("bearer")},
                       {QStringLiteral("expires_in"), ctx->accessTokenSeconds},
                       {QStringLiteral("expires_at"), exp},
                       {QStringLiteral("refresh_token"), refreshToken},
                       {QStringLiteral("user"), userJson(user)}};
}

// Opens a session for a user whose identity the caller has already established, and answers with
// the tokens. It checks neither password nor confirmation.
Answer Backend::startSession(const User &signedIn)
{
    // A copy, so that the new sign-in time appears in the answer without changing the caller's
    // user.
    User user = signedIn;
    user.lastSignInMs = nowMs();
    // Must stay outside the block below, because setColumn takes dbMutex itself.
    setColumn(user.id, "last_sign_in_at", *user.lastSignInMs);
    const std::string sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const QString refresh = randomToken(18);
    {
        // Both rows go in under one lock, so no holder of the mutex sees a session without its
        // refresh token.
        std::lock_guard lock(*ctx->dbMutex);
        Statement s(ctx->db, "INSERT INTO sessions(id, user_id, created_at, revoked) VALUES(?1, ?2, ?3, 0)");
        s.bind(1, sessionId);
        s.bind(2, user.id);
        s.bind(3, nowMs());
        s.step();
        Statement t(ctx->db, "INSERT INTO refresh_tokens(token, session_id, user_id, revoked, created_at) VALUES(?1, ?2, ?3, 0, ?4)");
        t.bind(1, refresh.toStdString());
        t.bind(2, sessionId);
        t.bind(3, user.id);
        t.bind(4, nowMs());
        t.step();
    }
    return json(200, sessionJson(user, sessionId, refresh));
}

// Sends the link that verifyLink answers. The tokenHash argument is the plain token from
// issueLinkToken, not the hash kept in the table.
void Backend::mailConfirmation(const std::string &email, const QString &tokenHash)
{
    QUrl link(QString::fromStdString(ctx->baseUrl() + "/auth/v1/verify"));
    // The redirect is encoded because it is itself a URL: the colon and slashes become %3A and %2F
    // and cannot be mixed up with the outer query.
    link.setQuery(QStringLiteral("token=%1&type=signup&redirect_to=%2")
                      .arg(tokenHash, QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("quorvane://email-confirmed")))));
    ctx->mail(email, "Confirm your signup",
              "Follow this link to confirm your account:\n" + link.toString(QUrl::FullyEncoded).toStdString());
}

// ---- auth endpoints ------------------------------------------------------------------------------

Answer Backend::signup(const Call &call)
{
    // The checks run from body to address to password, and nothing is written until all of them
    // pass. A new address gets an account; a known one is handled by its state.
    const std::optional<QJsonObject> body = bodyObject(call);
    if (!body)
        return authError(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    // Stored in lower case; look-ups ignore ASCII case as well. A missing or non-string value
    // becomes an empty text and fails validEmail.
    const QString email = body->value(QLatin1String("email")).toString().trimmed().toLower();
    const QString password = body->value(QLatin1String("password")).toString();
    if (!validEmail(email))
        return authError(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (password.isEmpty())
        return authError(422, "validation_failed", QStringLiteral("Signup requires a valid password"));
    if (password.size() < kMinPasswordLength)
        return authError(422, "weak_password", QStringLiteral("Password should be at least 6 characters."));

    // Three cases: a confirmed account, or one without a password, counts as taken; an unconfirmed
    // one with a password may sign up again; no account at all goes on to createUser.
    if (std::optional<User> existing = userByEmail(email.toStdString())) {
        if (existing->confirmedMs || existing->passwordHash.empty()) {
            if (!ctx->confirmEmail)
                return authError(422, "user_already_exists", QStringLiteral("User already registered"));
            // With confirmation on, the hosted API does not say whether an address is taken.
            User decoy = *existing;
            // A new id, new times and no confirmation make the answer look like that of a first
            // sign-up. Nothing is saved, and the real id does not leave the server.
            decoy.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            decoy.createdMs = decoy.updatedMs = nowMs();
            decoy.confirmedMs.reset();
            decoy.lastSignInMs.reset();
            return json(200, userJson(decoy));
        }
        // Not confirmed yet: the new password holds and the link is sent again.
        {
            // Hashed before the lock is taken, so other requests need not wait for the slow step.
            const std::string hash = hashPassword(password);
            std::lock_guard lock(*ctx->dbMutex);
            Statement s(ctx->db, "UPDATE users SET password_hash = ?2 WHERE id = ?1");
            s.bind(1, existing->id);
            s.bind(2, hash);
            s.step();
        }
        // After the block, because issueLinkToken locks dbMutex itself. It also drops the earlier
        // confirmation link.
        mailConfirmation(existing->email, issueLinkToken(existing->id, "signup"));
        return json(200, userJson(*existing));
    }

    const std::string hash = hashPassword(password);
    const std::string id = createUser(email.toStdString(), hash, !ctx->confirmEmail);
    // Read back from the database, so the answer shows the stored row. An empty id from createUser
    // skips the look-up and ends in the 500 below.
    const std::optional<User> user = id.empty() ? std::nullopt : userById(id);
    if (!user)
        return authError(500, "unexpected_failure", QStringLiteral("Database error saving new user"));
    // With confirmation on, the answer is a bare user without tokens; with it off, the account was
    // created as confirmed and is signed in at once.
    if (ctx->confirmEmail) {
        setColumn(user->id, "confirmation_sent_at", nowMs());
        mailConfirmation(user->email, issueLinkToken(user->id, "signup"));
        return json(200, userJson(*user));
    }
    return startSession(*user);
}

// Chooses the grant by the grant_type query parameter, while the credentials come from the JSON
// body. The body is parsed first, so a bad body is reported even when the grant type is unknown.
Answer Backend::token(const Call &call)
{
    const std::string grant = call.param("grant_type").value_or(std::string());
    const std::optional<QJsonObject> body = bodyObject(call);
    if (!body)
        return grantError(QStringLiteral("Could not parse request body as JSON"), "invalid_request");
    if (grant == "password")
        return passwordGrant(*body);
    if (grant == "refresh_token")
        return refreshGrant(*body);
    return grantError(QStringLiteral("unsupported_grant_type"), "unsupported_grant_type");
}

// An unknown address, an account without a password and a wrong password all give the same
// message. "Email not confirmed" comes only after the password has matched.
Answer Backend::passwordGrant(const QJsonObject &body)
{
    const QString email = body.value(QLatin1String("email")).toString().trimmed();
    const QString password = body.value(QLatin1String("password")).toString();
    const std::optional<User> user = email.isEmpty() ? std::nullopt : userByEmail(email.toStdString());
    if (!user || !passwordMatches(*user, password))
        return grantError(QStringLiteral("Invalid login credentials"));
    if (!user->confirmedMs)
        return grantError(QStringLiteral("Email not confirmed"));
    return startSession(*user);
}

// Exchanges a refresh token for a new one in the same session. Each token works once: the old row
// stays, marked as revoked, so that a second use can be recognised.
Answer Backend::refreshGrant(const QJsonObject &body)
{
    const std::string presented = body.value(QLatin1String("refresh_token")).toString().toStdString();
    if (presented.empty())
        return grantError(QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    std::string sessionId;
    std::string userId;
    QString fresh;
    {
        // Looking up, spending and replacing the token share one lock. Of two requests with the
        // same token, the second sees it already spent.
        std::lock_guard lock(*ctx->dbMutex);
        Statement find(ctx->db, "SELECT t.session_id, t.user_id, t.revoked, s.revoked FROM refresh_tokens t"
                                " JOIN sessions s ON s.id = t.session_id WHERE t.token = ?1");
        find.bind(1, presented);
        // Column 3 is the session's own flag. Logout sets only that flag, so the join is what
        // makes the refresh tokens of an ended session stop working.
        if (find.step() != SQLITE_ROW || find.integer(3) != 0)
            return grantError(QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        sessionId = find.text(0);
        userId = find.text(1);
        // Column 2 is the flag of this token. Because the session test came first, this branch is
        // reached only while the session is still live.
        if (find.integer(2) != 0) {
            // A spent token came back: someone holds a copy. End the whole family.
            Statement end(ctx->db, "UPDATE sessions SET revoked = 1 WHERE id = ?1");
            end.bind(1, sessionId);
            end.step();
            Statement spend(ctx->db, "UPDATE refresh_tokens SET revoked = 1 WHERE session_id = ?1");
            spend.bind(1, sessionId);
            spend.step();
            return grantError(QStringLiteral("Invalid Refresh Token: Already Used"));
        }
        // Same length as the token made by startSession. The old token is marked and the new one
        // stored before the answer is built.
        fresh = randomToken(18);
        Statement spend(ctx->db, "UPDATE refresh_tokens SET revoked = 1 WHERE token = ?1");
        spend.bind(1, presented);
        spend.step();
        Statement next(ctx->db, "INSERT INTO refresh_tokens(token, session_id, user_id, revoked, created_at) VALUES(?1, ?2, ?3, 0, ?4)");
        next.bind(1, fresh.toStdString());
        next.bind(2, sessionId);
        next.bind(3, userId);
        next.bind(4, nowMs());
        next.step();
    }
    // The lock's block has ended, since userById takes dbMutex too. The user is read afresh, so
    // the new access token carries the current e-mail address.
    const std::optional<User> user = userById(userId);
    if (!user)
        return grantError(QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    return json(200, sessionJson(*user, sessionId, fresh));
}

// Returns nullopt when the call carries a user in sub. Callers rely on this: after it they
// dereference call.sub without another test.
std::optional<Answer> Backend::refuseUnauthenticated(const Call &call) const
{
    if (call.sub)
        return std::nullopt;
    const std::string header = call.header("authorization");
    // rfind with position 0 can match only at the start, so this is a prefix test. No bearer token
    // at all gives 401; one that did not lead to a user gives 403.
    if (header.rfind("Bearer ", 0) != 0)
        return authError(401, "no_authorization", QStringLiteral("This endpoint requires a Bearer token"));
    return authError(403, "bad_jwt", QStringLiteral("invalid JWT: unable to parse or verify signature, token is expired"));
}

// Ends sessions, not access tokens: it sets the revoked flag that refreshGrant and sessionAlive
// read. Without a scope, all the user's sessions end.
Answer Backend::logout(const Call &call)
{
    if (std::optional<Answer> refused = refuseUnauthenticated(call))
        return *refused;
    const std::string scope = call.param("scope").value_or("global");
    if (scope != "global" && scope != "local" && scope != "others")
        return authError(400, "validation_failed", QStringLiteral("Unsupported logout scope"));
    std::lock_guard lock(*ctx->dbMutex);
    // With sessions A and B and a call from A, "local" ends A, "others" ends B and "global" ends
    // both.
    const char *sql = scope == "local"    ? "UPDATE sessions SET revoked = 1 WHERE id = ?2"
                      : scope == "others" ? "UPDATE sessions SET revoked = 1 WHERE user_id = ?1 AND id <> ?2"
                                          : "UPDATE sessions SET revoked = 1 WHERE user_id = ?1";
    Statement s(ctx->db, sql);
    s.bind(1, *call.sub);
    // Without a session id the empty text is bound. It equals no id made by startSession, so
    // "local" changes nothing and "others" ends all of the user's sessions.
    s.bind(2, call.sessionId.value_or(std::string()));
    s.step();
    return Answer::noContent();
}

// Sends a recovery link that opens the app directly; the app is expected to hand the token_hash
// and type from it to the verify endpoint.
Answer Backend::recover(const Call &call)
{
    const std::optional<QJsonObject> body = bodyObject(call);
    const QString email = body ? body->value(QLatin1String("email")).toString().trimmed() : QString();
    if (!validEmail(email))
        return authError(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    // Every address gets the same answer; only a known one gets a letter.
    if (const std::optional<User> user = userByEmail(email.toStdString())) {
        // Recorded before the token is issued; each of the two helpers takes the lock for itself.
        setColumn(user->id, "recovery_sent_at", nowMs());
        const QString token = issueLinkToken(user->id, "recovery");
        ctx->mail(user->email, "Reset your password",
                  "Follow this link to reset the password for your account:\nquorvane://reset-password?token_hash="
                      + token.toStdString() + "&type=recovery");
    }
    return json(200, QJsonObject{});
}

// Sends the confirmation letter again. An unknown address and an already confirmed one get the
// same empty 200 answer as a real resend, with no letter.
Answer Backend::resend(const Call &call)
{
    const std::optional<QJsonObject> body = bodyObject(call);
    if (!body || body->value(QLatin1String("type")).toString() != QLatin1String("signup"))
        return authError(400, "validation_failed", QStringLiteral("Missing one of these types: signup, email_change, sms, phone_change"));
    const QString email = body->value(QLatin1String("email")).toString().trimmed();
    if (!validEmail(email))
        return authError(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (const std::optional<User> user = userByEmail(email.toStdString()); user && !user->confirmedMs) {
        // issueLinkToken on the next line replaces the earlier link, so only the newest letter
        // works.
        setColumn(user->id, "confirmation_sent_at", nowMs());
        mailConfirmation(user->email, issueLinkToken(user->id, "signup"));
    }
    return json(200, QJsonObject{});
}

// Redeems a link token and loads its user. The token is spent by this call even if the caller then
// does nothing with the user.
std::optional<User> Backend::verified(const Call &, const QString &tokenHash, const QString &type, Answer &failure)
{
    // "email" is accepted as another name for "signup". Any other type leaves kind null and is
    // refused before the token is touched, so the link stays usable.
    const char *kind = nullptr;
    if (type == QLatin1String("recovery"))
        kind = "recovery";
    else if (type == QLatin1String("signup") || type == QLatin1String("email"))
        kind = "signup";
    if (!kind) {
        failure = authError(400, "validation_failed", QStringLiteral("Verify requires a verification type"));
        return std::nullopt;
    }
    // An empty, unknown, expired or already used token, and one whose user no longer exists, all
    // end in the same otp_expired answer.
    const std::optional<std::string> userId = tokenHash.isEmpty() ? std::nullopt : redeemLinkToken(tokenHash, kind);
    std::optional<User> user = userId ? userById(*userId) : std::nullopt;
    if (!user) {
        failure = authError(403, "otp_expired", QStringLiteral("Email link is invalid or has expired"));
        return std::nullopt;
    }
    // Opening either link proves the address.
    if (!user->confirmedMs) {
        // Set in the copy as well as in the row, so the session answer built from this user
        // already shows the address as confirmed. An earlier confirmation time is not overwritten.
        user->confirmedMs = nowMs();
        setColumn(user->id, "email_confirmed_at", *user->confirmedMs);
    }
    return user;
}

// The app's way to redeem a link: the JSON body carries token_hash and type, and success answers
// with a full session. For recovery, that session is what lets the client call putUser with a new
// password.
Answer Backend::verify(const Call &call)
{
    const std::optional<QJsonObject> body = bodyObject(call);
    if (!body)
        return authError(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    Answer failure;
    const std::optional<User> user = verified(call, body->value(QLatin1String("token_hash")).toString(),
                                              body->value(QLatin1String("type")).toString(), failure);
    if (!user)
        return failure;
    return startSession(*user);
}

// The link in a confirmation e-mail, opened in a browser: confirms, then sends the browser on.
Answer Backend::verifyLink(const Call &call)
{
    Answer failure;
    const QString redirect = QString::fromStdString(call.param("redirect_to").value_or(std::string()));
    // Only our own scheme: the link must not become an open redirect.
    const QString target = redirect.startsWith(QLatin1String("quorvane://")) ? redirect : QStringLiteral("quorvane://email-confirmed");
    const std::optional<User> user = verified(call, QString::fromStdString(call.param("token").value_or(std::string())),
                                              QString::fromStdString(call.param("type").value_or(std::string())), failure);
    // A browser waits here, so failure is a redirect too: 303 makes it fetch the target with GET,
    // and the outcome travels in the fragment. No session is started; the user still signs in from
    // the app.
    Answer a{303, {}, std::string(), "text/plain"};
    const QString fragment = user ? QStringLiteral("#type=signup")
                                  : QStringLiteral("#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired");
    a.headers.push_back({"Location", (target + fragment).toStdString()});
    return a;
}

// Reads the user from the database on each call, so it shows changes made after the access token
// was signed. A token whose user is gone gets 403.
Answer Backend::getUser(const Call &call)
{
    if (std::optional<Answer> refused = refuseUnauthenticated(call))
        return *refused;
    const std::optional<User> user = userById(*call.sub);
    if (!user)
        return authError(403, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
    return json(200, userJson(*user));
}

// Changes the password, the only field it acts on. A body without that key changes nothing and
// answers with the current user.
Answer Backend::putUser(const Call &call)
{
    if (std::optional<Answer> refused = refuseUnauthenticated(call))
        return *refused;
    const std::optional<QJsonObject> body = bodyObject(call);
    if (!body)
        return authError(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    std::optional<User> user = userById(*call.sub);
    if (!user)
        return authError(403, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
    if (body->contains(QLatin1String("password"))) {
        // A value that is not a string becomes an empty text and is refused as too short.
        const QString password = body->value(QLatin1String("password")).toString();
        if (password.size() < kMinPasswordLength)
            return authError(422, "weak_password", QStringLiteral("Password should be at least 6 characters."));
        // Needs a full verification, since salted hashes of one password differ and cannot be
        // compared as text.
        if (passwordMatches(*user, password))
            return authError(422, "same_password", QStringLiteral("New password should be different from the old password."));
        // Both slow steps, the comparison above and this hash, are finished before the lock is
        // taken.
        const std::string hash = hashPassword(password);
        // Kept in the copy and bound below, so the answer shows the same updated_at as the row.
        user->updatedMs = nowMs();
        std::lock_guard lock(*ctx->dbMutex);
        Statement s(ctx->db, "UPDATE users SET password_hash = ?2, updated_at = ?3 WHERE id = ?1");
        s.bind(1, user->id);
        s.bind(2, hash);
        s.bind(3, user->updatedMs);
        s.step();
    }
    return json(200, userJson(*user));
}

// ---- user_profiles -------------------------------------------------------------------------------

struct Profile {
    QString id;
    QString userId;
    bool onboarded = false;
    // This and the two times below hold either a text or JSON null, so SQL NULL survives the way
    // to the client and back.
    QJsonValue onboardedAt;
    QJsonValue createdAt;
    QJsonValue updatedAt;

    // Gives a value by its column name, for filters and output alike. An unknown name falls
    // through to updated_at, so callers must check it against profileColumns first, as profiles
    // does.
    QJsonValue column(const QString &name) const
    {
        if (name == QLatin1String("id"))
            return id;
        if (name == QLatin1String("user_id"))
            return userId;
        if (name == QLatin1String("has_completed_onboarding"))
            return onboarded;
        if (name == QLatin1String("onboarded_at"))
            return onboardedAt;
        if (name == QLatin1String("created_at"))
            return createdAt;
        return updatedAt;
    }
};

// The one list of known columns: it checks filters, selections and changed keys. A new column must
// also be added to Profile::column and to the SQL in profiles.
const QStringList &profileColumns()
{
    static const QStringList columns{QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("has_completed_onboarding"),
                                     QStringLiteral("onboarded_at"), QStringLiteral("created_at"), QStringLiteral("updated_at")};
    return columns;
}

// Keeps NULL apart from an empty text, which matters to the "is.null" filter and to clients that
// read onboarded_at.
QJsonValue nullableText(const Statement &s, int col)
{
    return s.isNull(col) ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(s.text(col)));
}

Answer Backend::profiles(const Call &call)
{
    // Who is asking: the public key alone is the anonymous role; a token of ours is its user.
    if (const std::optional<Answer> refusal = refuseBadBearer(call, ctx->secret))
        return *refusal;
    // Past the bearer check, an empty sub means the anonymous role. It does not fail: it simply
    // finds no rows.
    std::optional<std::string> sub = call.sub;
    if (call.method == "POST")
        return tableError(403, "42501", QStringLiteral("new row violates row-level security policy for table \"user_profiles\""));
    if (call.method == "DELETE")
        return Answer::noContent(); // no policy allows it: nothing matches

    // Row-level security: a user sees their own row only; the anonymous role sees none.
    std::vector<Profile> rows;
    if (sub) {
        // Held only while reading. Filtering below works on the copies, and PATCH takes the lock
        // again for its writes.
        std::lock_guard lock(*ctx->dbMutex);
        Statement s(ctx->db, "SELECT id, user_id, has_completed_onboarding, onboarded_at, created_at, updated_at"
                             " FROM user_profiles WHERE user_id = ?1 COLLATE NOCASE");
        s.bind(1, *sub);
        while (s.step() == SQLITE_ROW)
            rows.push_back(Profile{QString::fromStdString(s.text(0)), QString::fromStdString(s.text(1)), s.integer(2) != 0,
                                   nullableText(s, 3), nullableText(s, 4), nullableText(s, 5)});
    }

    // The selection decides which keys are returned, not their order, because QJsonObject keeps
    // its keys sorted.
    QStringList selected = profileColumns();
    // Each parameter that is not a keyword is a column filter, and each filter narrows what the
    // one before left, so several filters combine as AND.
    for (const auto &[key, rawValue] : call.query) {
        const QString name = QString::fromStdString(key);
        const QString value = QString::fromStdString(rawValue);
        if (name == QLatin1String("select")) {
            if (value != QLatin1String("*")) {
                // "id, user_id" becomes two trimmed names. They are checked after the loop, so
                // renaming forms such as "a:id" are refused as unknown columns.
                selected = value.split(u',', Qt::SkipEmptyParts);
                for (QString &c : selected)
                    c = c.trimmed();
            }
            continue;
        }
        // Accepted but without effect. user_id is unique, so there is at most one row here and
        // nothing to sort.
        if (name == QLatin1String("limit") || name == QLatin1String("order") || name == QLatin1String("columns"))
            continue;
        if (!profileColumns().contains(name))
            return tableError(400, "42703", QStringLiteral("column user_profiles.%1 does not exist").arg(name));
        // The kind decides how the value is read: ids must be complete uuids and ignore case, the
        // flag takes only true or false, and the times are compared as text.
        const ColumnKind kind = name == QLatin1String("id") || name == QLatin1String("user_id") ? ColumnKind::uuid
                                : name == QLatin1String("has_completed_onboarding")              ? ColumnKind::boolean
                                                                                                : ColumnKind::text;
        const std::optional<Filter> f = parseFilter(value, kind);
        if (!f)
            return tableError(400, "PGRST100", QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(value));
        // Filtered into a new vector and moved back, so later filters, PATCH and the output see
        // only the rows that are left.
        std::vector<Profile> kept;
        for (const Profile &p : rows) {
            if (f->passes(p.column(name)))
                kept.push_back(p);
        }
        rows = std::move(kept);
    }
    // Checked before the PATCH branch, so a request with a bad selection is refused before it has
    // written anything.
    for (const QString &c : selected) {
        if (!profileColumns().contains(c))
            return tableError(400, "42703", QStringLiteral("column user_profiles.%1 does not exist").arg(c));
    }

    // Changes the rows left after the filters. The whole body is checked before the first write,
    // so a bad key or value leaves the table as it was.
    if (call.method == "PATCH") {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(call.body));
        if (!doc.isObject())
            return tableError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
        const QJsonObject changes = doc.object();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            const QString key = it.key();
            // Picks out the three time columns by their ending; the test for unknown names
            // follows, so other keys with that ending do not get through.
            const bool isTime = key.endsWith(QLatin1String("_at"));
            if (!profileColumns().contains(key))
                return tableError(400, "PGRST204", QStringLiteral("Could not find the '%1' column of 'user_profiles' in the schema cache").arg(key));
            if (key == QLatin1String("id") || key == QLatin1String("user_id"))
                return tableError(403, "42501", QStringLiteral("new row violates row-level security policy for table \"user_profiles\""));
            if (key == QLatin1String("has_completed_onboarding") && !it.value().isBool())
                return tableError(400, "22P02", QStringLiteral("invalid input syntax for type boolean"));
            // Null is allowed and clears the column. A number turns into an empty text here and
            // fails as an invalid time.
            if (isTime && !it.value().isNull()
                && !QDateTime::fromString(it.value().toString(), Qt::ISODateWithMs).isValid())
                return tableError(400, "22007", QStringLiteral("invalid input syntax for type timestamp with time zone: \"%1\"").arg(it.value().toString()));
        }
        std::lock_guard lock(*ctx->dbMutex);
        // The copies are updated along with the table, so the representation returned below shows
        // the new values without a second read.
        for (Profile &p : rows) {
            if (changes.contains(QLatin1String("has_completed_onboarding")))
                p.onboarded = changes.value(QLatin1String("has_completed_onboarding")).toBool();
            for (const char *column : {"onboarded_at", "created_at", "updated_at"}) {
                if (!changes.contains(QLatin1String(column)))
                    continue;
                // The value is kept as the client wrote it, not rewritten into the form of
                // tableTime.
                const QJsonValue v = changes.value(QLatin1String(column));
                if (QLatin1String(column) == QLatin1String("onboarded_at"))
                    p.onboardedAt = v;
                else if (QLatin1String(column) == QLatin1String("created_at"))
                    p.createdAt = v;
                else
                    p.updatedAt = v;
            }
            Statement s(ctx->db, "UPDATE user_profiles SET has_completed_onboarding = ?2, onboarded_at = ?3, created_at = ?4,"
                                 " updated_at = ?5 WHERE id = ?1");
            s.bind(1, p.id.toStdString());
            s.bind(2, qint64(p.onboarded ? 1 : 0));
            int i = 3;
            // The list order must follow ?3, ?4 and ?5 of the statement, as i simply counts up
            // from 3.
            for (const QJsonValue &v : {p.onboardedAt, p.createdAt, p.updatedAt}) {
                if (v.isNull())
                    s.bindNull(i);
                else
                    s.bind(i, v.toString().toStdString());
                ++i;
            }
            s.step();
        }
        // As in PostgREST, a change returns rows only on request; otherwise the answer is an empty
        // 204, even when no row matched.
        if (call.header("prefer").find("return=representation") == std::string::npos)
            return Answer::noContent();
    }

    QJsonArray out;
    for (const Profile &p : rows) {
        QJsonObject o;
        for (const QString &c : selected)
            o.insert(c, p.column(c));
        out.append(o);
    }
    // A client that asks for a single object gets it without the array, but only for exactly one
    // row. For the anonymous role or a filter that matches nothing, this is a 406 that reports 0
    // rows.
    if (call.header("accept").find("application/vnd.pgrst.object+json") != std::string::npos) {
        if (out.size() != 1)
            return tableError(406, "PGRST116", QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                              QStringLiteral("The result contains %1 rows").arg(out.size()));
        return json(200, out.first().toObject());
    }
    return json(200, out);
}

// Registers the routes; each handler forwards to one method. The handlers run later, on whatever
// calls the server makes, so database access in those methods goes through dbMutex.
void Backend::install(Server &server)
{
    // Each handler holds the backend, so it lives as long as the server's routes.
    std::shared_ptr<Backend> self = shared_from_this();
    server.handle("POST", "/auth/v1/signup", [self](const Call &c) { return self->signup(c); });
    server.handle("POST", "/auth/v1/token", [self](const Call &c) { return self->token(c); });
    server.handle("POST", "/auth/v1/logout", [self](const Call &c) { return self->logout(c); });
    server.handle("POST", "/auth/v1/recover", [self](const Call &c) { return self->recover(c); });
    server.handle("POST", "/auth/v1/resend", [self](const Call &c) { return self->resend(c); });
    server.handle("POST", "/auth/v1/verify", [self](const Call &c) { return self->verify(c); });
    // The same path as the POST route above, but for the link in the letter: it reads query
    // parameters and answers with a redirect instead of JSON.
    server.handle("GET", "/auth/v1/verify", [self](const Call &c) { return self->verifyLink(c); }, false);
    server.handle("GET", "/auth/v1/user", [self](const Call &c) { return self->getUser(c); });
    server.handle("PUT", "/auth/v1/user", [self](const Call &c) { return self->putUser(c); });
    for (const char *method : {"GET", "POST", "PATCH", "DELETE"})
        server.handle(method, "/rest/v1/user_profiles", [self](const Call &c) { return self->profiles(c); });
}

} // namespace

// The error object of the table API, with code, details, hint and message. It differs from
// authError in its keys and in that the code is a text and not the status.
Answer tableError(int status, const char *code, const QString &message, const QJsonValue &details)
{
    return json(status, QJsonObject{{QStringLiteral("code"), QLatin1String(code)},
                                    {QStringLiteral("details"), details},
                                    {QStringLiteral("hint"), QJsonValue::Null},
                                    {QStringLiteral("message"), message}});
}

// Returns the lower-case form, or nullopt unless the text is 8-4-4-4-12 hex digits. Braces or
// missing hyphens are refused. The version digit is not checked.
std::optional<QString> canonicalUuid(const QString &text)
{
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    return text.toLower(); // as PostgreSQL prints a uuid
}

// Reads a filter such as "eq.true" or "is.null" into a Filter, or gives nullopt, which profiles
// answers with a 400. Only is, eq and neq are known.
std::optional<Filter> parseFilter(const QString &filter, ColumnKind kind)
{
    // Only the first dot separates operator and value: "eq.2026-01-02T03:04:05.678+00:00" keeps
    // the dot in its seconds.
    const qsizetype dot = filter.indexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString op = filter.left(dot);
    const QString value = filter.mid(dot + 1);
    Filter f;
    f.kind = kind;
    // Handled before the kind is looked at, so null can be asked of each column, and the word
    // after the dot is not kept as a value.
    if (op == QLatin1String("is")) {
        if (value == QLatin1String("null"))
            f.op = Filter::Op::isNull;
        else if (value == QLatin1String("true"))
            f.op = Filter::Op::isTrue;
        else if (value == QLatin1String("false"))
            f.op = Filter::Op::isFalse;
        else
            return std::nullopt;
        return f;
    }
    if (op != QLatin1String("eq") && op != QLatin1String("neq"))
        return std::nullopt;
    f.op = op == QLatin1String("eq") ? Filter::Op::eq : Filter::Op::neq;
    f.value = value;
    // Refused here, so that Filter::passes can treat anything but "true" as false.
    if (kind == ColumnKind::boolean && value != QLatin1String("true") && value != QLatin1String("false"))
        return std::nullopt;
    // An incomplete id is an error and not a filter without matches. The stored value is the
    // lower-case form.
    if (kind == ColumnKind::uuid) {
        const std::optional<QString> id = canonicalUuid(value);
        if (!id)
            return std::nullopt;
        f.value = *id;
    }
    return f;
}

// Tests one column value. The is-operators are settled in the switch; eq and neq go on to a
// comparison by kind, and neq turns its result round.
bool Filter::passes(const QJsonValue &actual) const
{
    switch (op) {
    case Op::isNull:
        return actual.isNull();
    case Op::isTrue:
    case Op::isFalse:
        // A null or non-boolean value matches neither is.true nor is.false.
        return actual.isBool() && actual.toBool() == (op == Op::isTrue);
    case Op::eq:
    case Op::neq:
        break;
    }
    if (actual.isNull())
        return false; // null is neither equal nor unequal
    bool equal = false;
    switch (kind) {
    case ColumnKind::boolean:
        equal = actual.isBool() && actual.toBool() == (value == QLatin1String("true"));
        break;
    case ColumnKind::uuid:
        // Case is ignored because the filter's id was lowercased while the stored one may not have
        // been.
        equal = actual.toString().compare(value, Qt::CaseInsensitive) == 0;
        break;
    case ColumnKind::integer:
        // A number is turned into decimal text first, so 42 equals the filter value "42"; a value
        // already held as text is compared as it is.
        equal = (actual.isDouble() ? QString::number(actual.toInteger()) : actual.toString()) == value;
        break;
    case ColumnKind::text:
        equal = actual.toString() == value;
        break;
    }
    return op == Op::eq ? equal : !equal;
}

// The way to build JSON answers from Qt values. Pass an array or an object, the only two shapes
// text can write.
Answer json(int status, const QJsonValue &v)
{
    return Answer::json(status, text(v));
}

// Tells a bad token from no token. The call goes on when it has a user, when it has no bearer, or
// when the bearer merely repeats the public key.
std::optional<Answer> refuseBadBearer(const Call &call, const QByteArray &secret)
{
    const std::string header = call.header("authorization");
    // The prefix "Bearer " is 7 characters long; without it the bearer counts as empty and the
    // call passes as anonymous.
    const std::string bearer = header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
    if (call.sub || bearer.empty() || bearer == call.header("apikey"))
        return std::nullopt;
    // The bearer led to no user, so the signature is tried again with 0 as the last argument: if
    // that succeeds the token is reported as expired, otherwise as wrongly signed.
    const bool signatureOk = jwt::verify(QByteArray::fromStdString(bearer), secret, 0).has_value();
    return tableError(401, "PGRST301", signatureOk ? QStringLiteral("JWT expired") : QStringLiteral("JWSError JWSInvalidSignature"));
}

// Can be run at each start: present tables are kept, and only missing tables and columns are
// added. It needs the users table to exist already, since the statements below only extend it.
bool createBackendTables(sqlite3 *db)
{
    const char *schema = "CREATE TABLE IF NOT EXISTS sessions(id TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
                         " created_at INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);"
                         "CREATE TABLE IF NOT EXISTS refresh_tokens(token TEXT PRIMARY KEY, session_id TEXT NOT NULL,"
                         " user_id TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);"
                         "CREATE TABLE IF NOT EXISTS one_time_tokens(hash TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
                         " kind TEXT NOT NULL, created_at INTEGER NOT NULL);"
                         "CREATE TABLE IF NOT EXISTS user_profiles(id TEXT PRIMARY KEY, user_id TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                         " has_completed_onboarding INTEGER NOT NULL DEFAULT 0, onboarded_at TEXT, created_at TEXT,"
                         " updated_at TEXT);";
    // The order is the short-circuit order: the first failure stops the rest and returns false
    // before users is altered.
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK || !createTodosTable(db) ||
        !createCustomShortcutTables(db))
        return false;
    // Stores made before the auth API kept only id, email and created_at.
    for (const char *column : {"password_hash TEXT", "email_confirmed_at INTEGER", "updated_at INTEGER",
                               "last_sign_in_at INTEGER", "confirmation_sent_at INTEGER", "recovery_sent_at INTEGER"}) {
        // SQLite's ADD COLUMN has no IF NOT EXISTS, so each column is tried by itself and the
        // result is ignored. A single combined script would stop at the first column already
        // present.
        const std::string sql = std::string("ALTER TABLE users ADD COLUMN ") + column;
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); // fails harmlessly when present
    }
    return true;
}

// True only for a known session that is not revoked; an unknown id counts as ended. It takes no
// lock itself, so the caller must see to that.
bool sessionAlive(sqlite3 *db, const std::string &sessionId)
{
    Statement s(db, "SELECT revoked FROM sessions WHERE id = ?1");
    s.bind(1, sessionId);
    return s.step() == SQLITE_ROW && s.integer(0) == 0;
}

// Installs the two other tables, then the auth and profile routes.
void installBackend(Server &server, std::shared_ptr<BackendContext> context)
{
    // Comes first because password hashing and random tokens need libsodium. A negative result
    // means failure, and then no route is installed; 1 means it was already initialised and is
    // fine.
    if (sodium_init() < 0)
        return;
    installTodosTable(server, context);
    installCustomShortcuts(server, context);
    // The context is moved from here on, so the two installs above must come first. make_shared is
    // needed for shared_from_this; the local pointer may go, since the handlers keep their own.
    auto backend = std::make_shared<Backend>(std::move(context));
    backend->install(server);
}

} // namespace standin
