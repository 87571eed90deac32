#include "LookCheck.h"

#include "ui/SystemSymbols.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QLineF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace LookCheck {
namespace {

constexpr qreal slack = 1.0; // rounding of layouts and text metrics

bool is(const QObject *o, const char *className)
{
    return o->inherits(className);
}

QString typeName(const QObject *o)
{
    QString name = QString::fromLatin1(o->metaObject()->className());
    const int cut = name.indexOf(QLatin1String("_QML"));
    if (cut > 0)
        name.truncate(cut);
    if (name.startsWith(QLatin1String("QQuick")))
        name = name.mid(6);
    return name;
}

bool isText(const QQuickItem *item)
{
    return is(item, "QQuickText") || is(item, "QQuickTextInput") || is(item, "QQuickTextEdit");
}

// The text as the user reads it (markup removed).
QString plainText(const QQuickItem *item)
{
    const QString text = item->property("text").toString();
    if (!is(item, "QQuickText"))
        return text;
    const int format = item->property("textFormat").toInt(); // 0 auto, 1 rich, 2 styled, 3 plain, 4 markdown
    if (format == 1 || format == 2 || (format == 0 && Qt::mightBeRichText(text)))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

QString label(const QQuickItem *item)
{
    QString out = item->objectName().isEmpty() ? typeName(item) : item->objectName();
    if (isText(item)) {
        QString text = plainText(item).simplified();
        if (text.size() > 40)
            text = text.left(37) + QLatin1String("...");
        if (!text.isEmpty())
            out += QStringLiteral(" \"%1\"").arg(text);
    }
    int named = 0;
    for (const QQuickItem *a = item->parentItem(); a && named < 2; a = a->parentItem()) {
        if (!a->objectName().isEmpty()) {
            out += (named ? QLatin1String(" < ") : QLatin1String(" in ")) + a->objectName();
            ++named;
        }
    }
    return out;
}

qreal effectiveOpacity(const QQuickItem *item)
{
    qreal o = 1;
    for (; item; item = item->parentItem())
        o *= item->opacity();
    return o;
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(qRound(r.x())).arg(qRound(r.y())).arg(qRound(r.width())).arg(qRound(r.height()));
}

// Paint order: children below their parent (negative z) first, then the parent, then the rest by z.
void paintOrder(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item->isVisible())
        return;
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (QQuickItem *c : children)
        if (c->z() < 0)
            paintOrder(c, out);
    out.append(item);
    for (QQuickItem *c : children)
        if (c->z() >= 0)
            paintOrder(c, out);
}

// The flat colour an item fills its box with, or an invalid colour when it paints no flat area.
QColor fillOf(const QQuickItem *item)
{
    if (!is(item, "QQuickRectangle"))
        return {};
    return item->property("color").value<QColor>();
}

// A rectangle's outline, when it draws one.
bool isOutlined(const QQuickItem *item)
{
    if (!is(item, "QQuickRectangle"))
        return false;
    const QObject *border = item->property("border").value<QObject *>();
    return border && border->property("width").toReal() > 0 && border->property("color").value<QColor>().alpha() > 0;
}

// A rectangle that paints something: a fill or an outline.
bool paints(const QQuickItem *item)
{
    const QColor fill = fillOf(item);
    return (fill.isValid() && fill.alpha() > 0) || isOutlined(item);
}

qreal radiusOf(const QQuickItem *item)
{
    if (!is(item, "QQuickRectangle"))
        return 0;
    return std::min({item->property("radius").toReal(), item->width() / 2, item->height() / 2});
}

// A card: a box the user reads as one piece, drawn rounded or outlined (not a divider, not a page's
// background).
bool isCard(const QQuickItem *item)
{
    return paints(item) && (isOutlined(item) || radiusOf(item) > 0);
}

// Whether a point (in the item's coordinates) lies in the rectangle's rounded box, inset by `inset`.
bool insideRounded(const QQuickItem *item, const QPointF &p, qreal inset = 0)
{
    const qreal w = item->width() - inset, h = item->height() - inset, r = std::max<qreal>(0, radiusOf(item) - inset);
    if (p.x() < inset || p.y() < inset || p.x() > w || p.y() > h)
        return false;
    const QPointF centre(std::clamp(p.x(), inset + r, w - r), std::clamp(p.y(), inset + r, h - r));
    return QLineF(p, centre).length() <= r;
}

// Whether a point (in the item's coordinates) lies on what the rectangle paints: its rounded box when it
// is filled, only the band of its outline when it is an outline alone (a focus ring).
bool paintsAt(const QQuickItem *item, const QPointF &p)
{
    if (!insideRounded(item, p))
        return false;
    const QColor fill = fillOf(item);
    if (fill.isValid() && fill.alpha() > 0)
        return true;
    const QObject *border = item->property("border").value<QObject *>();
    return !insideRounded(item, p, border ? border->property("width").toReal() : 0);
}

QColor over(const QColor &top, qreal alpha, const QColor &below)
{
    return QColor::fromRgbF(top.redF() * alpha + below.redF() * (1 - alpha),
                            top.greenF() * alpha + below.greenF() * (1 - alpha),
                            top.blueF() * alpha + below.blueF() * (1 - alpha));
}

// Where the glyphs of a text item sit, in scene coordinates.
QRectF paintedRect(const QQuickItem *item)
{
    const qreal w = std::min(item->property("contentWidth").toReal(), item->width());
    const qreal h = std::min(item->property("contentHeight").toReal(), item->height());
    if (w <= 0 || h <= 0)
        return sceneRect(item);
    const int ha = item->property("horizontalAlignment").toInt();
    const int va = item->property("verticalAlignment").toInt();
    const qreal x = (ha & Qt::AlignRight) ? item->width() - w : (ha & Qt::AlignHCenter) ? (item->width() - w) / 2 : 0;
    const qreal y = (va & Qt::AlignBottom) ? item->height() - h : (va & Qt::AlignVCenter) ? (item->height() - h) / 2 : 0;
    return item->mapRectToScene(QRectF(x, y, w, h));
}

// The colour behind a point: the flat fills painted before the item, down to the first opaque one.
QColor backgroundAt(const QList<QQuickItem *> &order, int index, const QPointF &p, const QColor &windowColor)
{
    QList<QPair<QColor, qreal>> layers;
    for (int i = index - 1; i >= 0; --i) {
        const QQuickItem *b = order.at(i);
        const QColor fill = fillOf(b);
        if (!fill.isValid() || fill.alpha() == 0 || !sceneRect(b).contains(p))
            continue;
        const qreal alpha = fill.alphaF() * effectiveOpacity(b);
        if (alpha <= 0.001)
            continue;
        layers.append({fill, alpha});
        if (alpha >= 0.999)
            break;
    }
    QColor result = windowColor.alpha() == 255 ? windowColor : QColor(Qt::white);
    for (auto it = layers.crbegin(); it != layers.crend(); ++it)
        result = over(it->first, it->second, result);
    return result;
}

// Disabled by Qt Quick, or by a view's own `enabled` property that shadows it (a custom button's).
bool isEnabled(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isEnabled() || !item->property("enabled").toBool())
            return false;
    }
    return true;
}

bool isLargeText(const QFont &font)
{
    const qreal px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
    return px >= 24 || (font.weight() >= QFont::Bold && px >= 18.66);
}

bool isPlaceholder(const QQuickItem *item)
{
    return typeName(item).contains(QLatin1String("Placeholder"))
        || item->objectName().contains(QLatin1String("placeholder"), Qt::CaseInsensitive);
}

bool isControl(const QQuickItem *item)
{
    return is(item, "QQuickAbstractButton") || is(item, "QQuickTextInput") || is(item, "QQuickTextEdit")
        || is(item, "QQuickMouseArea");
}

// A control or text must lie inside every clipping ancestor and the window, or be reachable by
// scrolling the flickable it sits in. A card is held to its flickables only: its whole frame, the
// bottom edge too, must come into view at some scroll position (a clip may shape it on purpose).
enum class Reach { clipsAndWindow, scrollingOnly };
void checkReach(QQuickItem *item, const QRectF &window, Reach reach, QList<Problem> &out)
{
    QRectF r = sceneRect(item);
    const QQuickItem *subject = item;
    for (QQuickItem *a = item->parentItem(); a; a = a->parentItem()) {
        if (is(a, "QQuickFlickable")) {
            QQuickItem *content = a->property("contentItem").value<QQuickItem *>();
            if (!content)
                continue;
            const QRectF rc = content->mapRectFromScene(r);
            // Some scroll position shows it whole; one taller than the view must at least lie within
            // the content, so that scrolling shows every part of it.
            const auto reachable = [&](qreal lo, qreal hi, qreal origin, qreal extent, qreal view, qreal before, qreal after) {
                const qreal minPos = origin - before;
                const qreal maxPos = std::max(minPos, origin + extent - view + after);
                if (hi - lo > view)
                    return lo >= minPos - slack && hi <= maxPos + view + slack;
                return std::max(hi - view, minPos) <= std::min(lo, maxPos) + slack;
            };
            const bool xOk = reachable(rc.left(), rc.right(), a->property("originX").toReal(),
                                       a->property("contentWidth").toReal(), a->width(),
                                       a->property("leftMargin").toReal(), a->property("rightMargin").toReal());
            const bool yOk = reachable(rc.top(), rc.bottom(), a->property("originY").toReal(),
                                       a->property("contentHeight").toReal(), a->height(),
                                       a->property("topMargin").toReal(), a->property("bottomMargin").toReal());
            if (!xOk || !yOk) {
                out.append({Kind::outside, label(subject),
                            QStringLiteral("at %1 in content, no scroll position of %2 (%3 high, content %4) shows it whole")
                                .arg(rectText(rc), label(a))
                                .arg(qRound(a->height()))
                                .arg(qRound(a->property("contentHeight").toReal()))});
                return;
            }
            r = sceneRect(a); // from here on, the flickable itself must be in reach
            continue;
        }
        if (a->clip() && reach == Reach::clipsAndWindow) {
            const QRectF c = sceneRect(a);
            if (!c.adjusted(-slack, -slack, slack, slack).contains(r)) {
                out.append({Kind::outside, label(subject),
                            QStringLiteral("at %1, clipped by %2 at %3").arg(rectText(r), label(a), rectText(c))});
                return;
            }
        }
    }
    if (reach == Reach::clipsAndWindow && !window.adjusted(-slack, -slack, slack, slack).contains(r))
        out.append({Kind::outside, label(subject), QStringLiteral("at %1, outside the window %2").arg(rectText(r), rectText(window))});
}

// A rectangle painted over a rounded frame (an ancestor drawn with a radius) must keep out of the
// frame's corners: the software renderer clips to rectangles only, so a square fill inside a card
// that clips itself shows its corner past the card's arc and outline.
void checkFrame(QQuickItem *item, const QHash<const QQuickItem *, int> &paintIndex, QList<Problem> &out)
{
    if (!is(item, "QQuickRectangle") || !paints(item))
        return;
    // What of the item can show: its box, cut by every clipping ancestor.
    QRectF shown = sceneRect(item);
    for (const QQuickItem *a = item->parentItem(); a; a = a->parentItem())
        if (a->clip())
            shown &= sceneRect(a);
    const int index = paintIndex.value(item, -1);
    for (const QQuickItem *a = item->parentItem(); a; a = a->parentItem()) {
        const qreal r = radiusOf(a);
        // Below 4 px the arc is a matter of antialiasing; a frame painted later covers the item.
        if (r < 4 || !paints(a) || effectiveOpacity(a) < 0.01 || paintIndex.value(a, index) > index)
            continue;
        // An outline drawn around the frame (a focus ring) follows its arc from outside.
        const QColor fill = fillOf(item);
        if (!(fill.isValid() && fill.alpha() > 0) && sceneRect(item).contains(sceneRect(a)))
            continue;
        // A point just outside the arc, on the corner's diagonal.
        const qreal in = r - (r + 1.5) / std::sqrt(2.0);
        const qreal w = a->width(), h = a->height();
        for (const QPointF &corner : {QPointF(in, in), QPointF(w - in, in), QPointF(in, h - in), QPointF(w - in, h - in)}) {
            const QPointF p = a->mapToScene(corner);
            if (!shown.contains(p) || !paintsAt(item, item->mapFromScene(p)))
                continue;
            out.append({Kind::outsideFrame, label(item),
                        QStringLiteral("paints past the rounded corner (radius %1) of %2 at %3,%4")
                            .arg(qRound(r))
                            .arg(label(a))
                            .arg(qRound(p.x()))
                            .arg(qRound(p.y()))});
            return;
        }
    }
}

void checkContrast(const QList<QQuickItem *> &order, int index, const QColor &windowColor, QList<Problem> &out)
{
    const QQuickItem *item = order.at(index);
    if (!isEnabled(item) || isPlaceholder(item))
        return;
    const QColor color = item->property("color").value<QColor>();
    const qreal alpha = color.alphaF() * effectiveOpacity(item);
    const QColor background = backgroundAt(order, index, paintedRect(item).center(), windowColor);
    const QColor drawn = over(color, alpha, background);
    const qreal ratio = contrastRatio(drawn, background);
    const qreal needed = isLargeText(item->property("font").value<QFont>()) ? 3.0 : 4.5;
    if (ratio + 0.005 < needed)
        out.append({Kind::contrast, label(item),
                    QStringLiteral("%1 on %2: %3:1, needs %4:1")
                        .arg(drawn.name(), background.name())
                        .arg(ratio, 0, 'f', 2)
                        .arg(needed, 0, 'f', 1),
                    drawn, background});
}

void checkCutOff(const QQuickItem *item, QList<Problem> &out)
{
    if (!is(item, "QQuickText"))
        return;
    const bool elides = item->property("elide").toInt() != Qt::ElideNone;
    const bool wraps = item->property("wrapMode").toInt() != 0;
    const qreal cw = item->property("contentWidth").toReal(), ch = item->property("contentHeight").toReal();
    if (!elides && !wraps && cw > item->width() + slack)
        out.append({Kind::cutOff, label(item),
                    QStringLiteral("%1 px of text in %2 px wide").arg(qRound(cw)).arg(qRound(item->width()))});
    else if (!elides && ch > item->height() + slack)
        out.append({Kind::cutOff, label(item),
                    QStringLiteral("%1 px of text in %2 px high").arg(qRound(ch)).arg(qRound(item->height()))});
}

void checkGlyphs(const QQuickItem *item, QList<Problem> &out)
{
    QString text = plainText(item);
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
    if (text.trimmed().isEmpty())
        return;
    QTextLayout layout(text, item->property("font").value<QFont>());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun &run : layout.glyphRuns())
        missing += int(std::count(run.glyphIndexes().cbegin(), run.glyphIndexes().cend(), 0u));
    if (missing)
        out.append({Kind::missingGlyph, label(item), QStringLiteral("%1 glyph(s) no font can draw").arg(missing)});
}

void checkImage(const QQuickItem *item, QList<Problem> &out)
{
    if (!is(item, "QQuickImageBase"))
        return;
    const QUrl source = item->property("source").toUrl();
    if (source.isEmpty())
        return;
    if (item->property("status").toInt() == 3) { // Image.Error
        out.append({Kind::missingImage, label(item), QStringLiteral("%1 did not load").arg(source.toString())});
        return;
    }
    if (source.scheme() == QLatin1String("image") && source.host() == QLatin1String("symbol")) {
        const QString name = source.path().mid(1);
        if (!SystemSymbols::isBundled(name))
            out.append({Kind::missingImage, label(item), QStringLiteral("symbol \"%1\" draws the fallback").arg(name)});
    }
}

void checkOverlap(const QQuickItem *item, QList<Problem> &out)
{
    const bool row = is(item, "QQuickRow") || is(item, "QQuickRowLayout");
    const bool column = is(item, "QQuickColumn") || is(item, "QQuickColumnLayout");
    if (!row && !column)
        return;
    QList<QQuickItem *> kids;
    for (QQuickItem *c : item->childItems())
        if (c->isVisible() && c->width() > 0 && c->height() > 0)
            kids.append(c);
    for (int i = 0; i < kids.size(); ++i) {
        for (int j = i + 1; j < kids.size(); ++j) {
            const QRectF a(kids[i]->position(), kids[i]->size()), b(kids[j]->position(), kids[j]->size());
            const QRectF both = a & b;
            if (both.width() > slack && both.height() > slack)
                out.append({Kind::overlap, label(kids[j]),
                            QStringLiteral("overlaps %1 by %2 in %3")
                                .arg(label(kids[i]), rectText(both), row ? QStringLiteral("a row") : QStringLiteral("a column"))});
        }
    }
}

qreal luminance(const QColor &c)
{
    const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::outside: return QStringLiteral("out of reach");
    case Kind::contrast: return QStringLiteral("low contrast");
    case Kind::cutOff: return QStringLiteral("cut off");
    case Kind::overlap: return QStringLiteral("overlap");
    case Kind::outsideFrame: return QStringLiteral("past a rounded corner");
    case Kind::missingImage: return QStringLiteral("missing image");
    case Kind::missingGlyph: return QStringLiteral("missing glyph");
    }
    return {};
}

QString Problem::describe() const
{
    return QStringLiteral("%1: %2: %3").arg(kindName(kind), item, detail);
}

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QList<Problem> inspect(QQuickWindow *window)
{
    QList<Problem> out;
    QList<QQuickItem *> order;
    paintOrder(window->contentItem(), order);
    const QRectF bounds(QPointF(0, 0), window->size());
    QHash<const QQuickItem *, int> paintIndex;
    for (int i = 0; i < order.size(); ++i)
        paintIndex.insert(order.at(i), i);
    for (int i = 0; i < order.size(); ++i) {
        QQuickItem *item = order.at(i);
        if (item->width() <= 0 || item->height() <= 0 || effectiveOpacity(item) < 0.01)
            continue;
        const bool text = isText(item) && !plainText(item).trimmed().isEmpty();
        if (text) {
            checkContrast(order, i, window->color(), out);
            checkCutOff(item, out);
            checkGlyphs(item, out);
        }
        if ((text || isControl(item)) && isEnabled(item))
            checkReach(item, bounds, Reach::clipsAndWindow, out);
        else if (isCard(item))
            checkReach(item, bounds, Reach::scrollingOnly, out);
        checkFrame(item, paintIndex, out);
        checkImage(item, out);
        checkOverlap(item, out);
    }
    return out;
}

} // namespace LookCheck
