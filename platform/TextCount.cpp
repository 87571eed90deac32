/*
 * Counts words and characters and cuts text at character boundaries, in one forward pass each.
 */
#include "TextCount.h"

#include <QTextBoundaryFinder>

int countWords(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            // Only the step from space to non-space counts: " a  bc " gives 2.
            inWord = true;
            ++words;
        }
    }
    return words;
}

int countCharacters(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}

QString leadingCharacters(const QString &text, int n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        // A QChar offset, not a count: for "e" plus a combining accent, one character ends at 2,
        // so the cut keeps the accent.
        end = next;
        ++count;
    }
    return text.left(end);
}
