#pragma once

#include <QString>

// Maximal runs of non-whitespace (Unicode White_Space) characters.
int countWords(const QString &text);
// User-perceived characters (extended grapheme clusters).
int countCharacters(const QString &text);
