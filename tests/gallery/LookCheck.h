#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QQuickWindow;

// Looks at a rendered window the way a user would: what is out of reach, unreadable, cut off,
// piled on its neighbour, painted past a rounded frame's corner, or drawn as a placeholder for a
// missing image or glyph.
namespace LookCheck {

enum class Kind { outside, contrast, cutOff, overlap, outsideFrame, missingImage, missingGlyph };
QString kindName(Kind kind);

struct Problem {
    Kind kind;
    QString item;   // the item's path: object names (or types) from the root
    QString detail; // what was measured
    // Contrast problems only: the text's and the background's colours as drawn.
    QColor text = {};
    QColor background = {};
    QString describe() const;
};

// Every problem of the window's items as they stand (the caller has let it lay out).
QList<Problem> inspect(QQuickWindow *window);

// WCAG contrast ratio of two opaque colours.
qreal contrastRatio(const QColor &a, const QColor &b);

} // namespace LookCheck
