#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace PageText {
// "Delete "<first 20 characters>..."?" (the full stops only for a longer text).
QString deleteQuestion(const QString &text);
// A time in the user's locale: its short date and short time, in zone.
QString dateTimeText(const QDateTime &time, const QTimeZone &zone);
// Equal under Unicode canonical equivalence (a composed and a decomposed "é" are one text).
bool canonicallyEqual(const QString &a, const QString &b);
} // namespace PageText
