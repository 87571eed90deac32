/*
 * Reads a typed day and month, with or without a year, by trying each pattern in each locale until
 * one fits. Without a year, the text means the next such day counted from today. English is tried
 * with all patterns before Italian.
 */
#include "DueDateParser.h"

#include <QLocale>

const QStringList &dueDateFormats()
{
    static const QStringList formats{QStringLiteral("d/M"),      QStringLiteral("d/MM"),      QStringLiteral("dd/MM"),
                                     QStringLiteral("d-M"),      QStringLiteral("d-MM"),      QStringLiteral("d/M/yyyy"),
                                     QStringLiteral("d/MM/yyyy"), QStringLiteral("d MMM"),    QStringLiteral("d MMMM"),
                                     QStringLiteral("d MMMM yyyy")};
    return formats;
}

const QStringList &dueDateLocales()
{
    static const QStringList locales{QStringLiteral("en_US"), QStringLiteral("it_IT")};
    return locales;
}

std::optional<QDate> parseDueDateText(const QString &text, const QDate &today)
{
    // A pattern without a year is read in a leap year: Qt reads it in 1900, which has no 29 February.
    static const QString leapYear = QStringLiteral(" 2000");
    for (const QString &name : dueDateLocales()) {
        const QLocale locale(name);
        for (const QString &format : dueDateFormats()) {
            const bool hasYear = format.contains(QLatin1Char('y'));
            const QDate read = hasYear ? locale.toDate(text, format)
                                       : locale.toDate(text + leapYear, format + QStringLiteral(" yyyy"));
            if (!read.isValid())
                continue;
            if (hasYear && read.year() >= 2000)
                return read;
            int year = today.year();
            // Today itself has not passed: on 10 March 2025, "10/3" stays in 2025 while "5/3"
            // becomes 5 March 2026.
            const bool passed = read.month() < today.month() || (read.month() == today.month() && read.day() < today.day());
            if (passed)
                ++year;
            const QDate day(year, read.month(), read.day());
            // 29 February can be read in the leap year yet be missing from the target year: "29/2"
            // on 10 January 2025 gives none.
            if (!day.isValid())
                return std::nullopt;
            return day;
        }
    }
    return std::nullopt;
}
