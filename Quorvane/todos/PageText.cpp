/*
 * Text helpers for pages: a shortened delete question, a date and time in a given zone, and a
 * comparison that ignores how accents are encoded.
 */
#include "PageText.h"

#include "ToDoService.h"
#include "platform/TextCount.h"

#include <QLocale>

namespace PageText {

QString deleteQuestion(const QString &text)
{
    // A text of 20 characters is quoted whole; one of 21 gives its first 20 and the dots.
    const QString head = leadingCharacters(text, 20);
    const QString more = countCharacters(text) > 20 ? QStringLiteral("...") : QString();
    return QStringLiteral("Delete \"") + head + more + QStringLiteral("\"?");
}

QString dateTimeText(const QDateTime &time, const QTimeZone &zone)
{
    const QDateTime local = time.toTimeZone(zone);
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace PageText
