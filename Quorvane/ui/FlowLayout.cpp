/*
 * Places children row by row from pure size arithmetic, which the item then applies in its polish
 * step. Changes to a child's implicit size or visibility, the children, the spacing or the width
 * only schedule a polish, so several changes before a frame share one layout pass. That pass sets
 * the children's geometry and the implicit size.
 */
#include "FlowLayout.h"

#include <algorithm>

FlowLayout::Arrangement FlowLayout::arrange(qreal maxWidth, const QList<QSizeF> &sizes, qreal spacing)
{
    Arrangement result;
    qreal x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSizeF &size : sizes) {
        // The x > 0 test keeps a child wider than maxWidth from leaving an empty row above it.
        // With maxWidth 100, spacing 10 and widths 40, 50, 30, the second ends at exactly 100 and
        // stays; the third starts a row.
        if (x > 0 && x + size.width() > maxWidth) {
            y += rowHeight + spacing;
            rowHeight = 0;
            x = 0;
        }
        result.positions.append(QPointF(x, y));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
        // Taken after the spacing was added: the row 40 + 50 above gives 110.
        widest = std::max(widest, x);
    }
    result.size = QSizeF(widest, y + rowHeight);
    return result;
}

QSizeF FlowLayout::sizeThatFits(std::optional<qreal> proposedWidth, const QList<QSizeF> &sizes, qreal spacing)
{
    const Arrangement a = arrange(proposedWidth.value_or(0), sizes, spacing);
    return QSizeF(proposedWidth.value_or(a.size.width()), a.size.height());
}

FlowLayout::FlowLayout(QQuickItem *parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

QList<QQuickItem *> FlowLayout::laidOutChildren() const
{
    QList<QQuickItem *> items;
    for (QQuickItem *child : childItems()) {
        // A Repeater is an item among the children but lays out nothing of its own.
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            items.append(child);
    }
    return items;
}

QList<QSizeF> FlowLayout::childSizes(const QList<QQuickItem *> &children) const
{
    QList<QSizeF> sizes;
    sizes.reserve(children.size());
    for (QQuickItem *child : children)
        sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
    return sizes;
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange) {
        QQuickItem *child = data.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Drops the three connections made on adding; otherwise a child moved to another parent
        // would still trigger layouts here.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height has no part in the arrangement, so the height that a layout pass sets does not
    // schedule another.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayout::updatePolish()
{
    layoutChildren();
}

void FlowLayout::layoutChildren()
{
    const QList<QQuickItem *> children = laidOutChildren();
    const QList<QSizeF> sizes = childSizes(children);
    // Placed within the width granted; the implicit size is what that width needs.
    const Arrangement a = arrange(width(), sizes, m_spacing);
    for (int i = 0; i < children.size(); ++i) {
        children[i]->setPosition(a.positions[i]);
        children[i]->setSize(sizes[i]);
    }
    // Measured without a width, so it does not depend on the current one: the widest child plus
    // one spacing.
    setImplicitWidth(sizeThatFits(std::nullopt, sizes, m_spacing).width());
    setImplicitHeight(a.size.height());
}
