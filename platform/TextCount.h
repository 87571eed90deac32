#pragma once

#include <QString>

// Maximal runs of non-whitespace (Unicode White_Space) characters.
int countWords(const QString &text);
// User-perceived characters (extended grapheme clusters).
int countCharacters(const QString &text);
// The first n user-perceived characters of text (all of it when it is shorter).
QString leadingCharacters(const QString &text, int n);
