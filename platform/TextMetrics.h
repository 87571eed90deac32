#pragma once

#include <QString>

// Characters as the user sees them (grapheme clusters): an emoji with joiners or an accented
// letter written with a combining mark is one.
int characterCount(const QString &text);
