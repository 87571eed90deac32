#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// The day patterns of the custom date field, tried in order for each locale in order. Day comes
// before month; a pattern without a year takes the year by the rule of parseDueDateText.
const QStringList &dueDateFormats();
const QStringList &dueDateLocales();

// The day a typed text names ("15/1", "15-1", "15/1/2026", "5 March", "5 marzo 2026"), or none.
// Without a year (or with one before 2000) it is this year's day, or next year's once this year's
// has passed; today's own day and month give today. 29 February without a year is read against the
// year chosen, so it gives nothing when that year has none. The text is used as typed.
std::optional<QDate> parseDueDateText(const QString &text, const QDate &today);
