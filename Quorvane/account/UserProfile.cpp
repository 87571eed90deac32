/*
 * Converts a profile row between JSON and UserProfile. Reading is strict, so a malformed field
 * fails the whole row instead of passing for a missing one; writing leaves out absent dates and
 * gives the others in UTC with milliseconds.
 */
#include "UserProfile.h"

#include "User.h"

namespace {
// true with the date (or none) when the field is absent, null or a timestamp; false otherwise.
bool readDate(const QJsonObject &row, const char *key, std::optional<QDateTime> &out)
{
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    // Text that cannot be read leaves out empty and returns false, which lets the caller tell a
    // bad date from an absent one.
    out = parseBackendTimestamp(v.toString());
    return out.has_value();
}

QString timestampText(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}
} // namespace

std::optional<UserProfile> UserProfile::fromJson(const QJsonObject &row)
{
    const QJsonValue id = row.value(QLatin1String("id"));
    const QJsonValue userId = row.value(QLatin1String("user_id"));
    const QJsonValue onboarded = row.value(QLatin1String("has_completed_onboarding"));
    // There is no conversion between types: a flag sent as 1 or "true" fails the row.
    if (!id.isString() || !userId.isString() || !onboarded.isBool())
        return std::nullopt;
    UserProfile p;
    p.id = id.toString();
    p.userId = userId.toString();
    p.hasCompletedOnboarding = onboarded.toBool();
    // Evaluation stops at the first bad date; p is then dropped, so a half-filled profile is never
    // returned.
    if (!readDate(row, "onboarded_at", p.onboardedAt) || !readDate(row, "created_at", p.createdAt) ||
        !readDate(row, "updated_at", p.updatedAt))
        return std::nullopt;
    return p;
}

QJsonObject UserProfile::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("user_id"), userId},
                  {QStringLiteral("has_completed_onboarding"), hasCompletedOnboarding}};
    if (onboardedAt)
        o.insert(QStringLiteral("onboarded_at"), timestampText(*onboardedAt));
    if (createdAt)
        o.insert(QStringLiteral("created_at"), timestampText(*createdAt));
    if (updatedAt)
        o.insert(QStringLiteral("updated_at"), timestampText(*updatedAt));
    return o;
}
