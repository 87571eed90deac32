#pragma once

#include "ai/Language.h"

#include <QStringList>

namespace Onboarding {
// The languages the two language steps list first.
const QStringList &commonLanguageIds();

// Both language steps' chips: the catalogue languages whose id is in commonIds (exact match), in
// catalogue order, then every other catalogue language in catalogue order. Each language once.
QList<Language> languageChipOrder(const QStringList &commonIds, const QList<Language> &catalogue = availableLanguages());
} // namespace Onboarding
