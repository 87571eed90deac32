/*
 * Counts grapheme boundaries until the finder reports no more; empty text gives 0.
 */
#include "TextMetrics.h"

#include <QTextBoundaryFinder>

int characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}
