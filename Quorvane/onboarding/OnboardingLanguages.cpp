/*
 * Names the common languages and sorts the catalogue so that they come first.
 */
#include "OnboardingLanguages.h"

namespace Onboarding {

const QStringList &commonLanguageIds()
{
    static const QStringList ids{"en", "en-us", "it", "es", "fr", "de", "pt", "pt-br"};
    return ids;
}

QList<Language> languageChipOrder(const QStringList &commonIds, const QList<Language> &catalogue)
{
    // A catalogue of fr, ja, en gives fr, en, ja.
    QList<Language> first, rest;
    for (const Language &language : catalogue)
        (commonIds.contains(language.id, Qt::CaseSensitive) ? first : rest).append(language);
    return first + rest;
}

} // namespace Onboarding
