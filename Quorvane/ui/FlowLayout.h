#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <optional>

// Lines its children up left to right at their implicit sizes and starts a new row when the next
// child would cross the width. Children keep their ideal size and sit at the top of their row.
class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    struct Arrangement {
        QSizeF size;
        QList<QPointF> positions;
    };

    // The arrangement for a maximum row width: a child that starts a row stays there even when it
    // alone is wider; an exact fit stays in the row. The width includes the spacing after the
    // last child of the widest row.
    static Arrangement arrange(qreal maxWidth, const QList<QSizeF> &sizes, qreal spacing);
    // The size wanted for a proposed width; no width means every child on a row of its own.
    static QSizeF sizeThatFits(std::optional<qreal> proposedWidth, const QList<QSizeF> &sizes, qreal spacing);

    explicit FlowLayout(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    // Places the children within the current width now (polishing does this before each frame).
    void layoutChildren();
    void setSpacing(qreal spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    QList<QQuickItem *> laidOutChildren() const;
    QList<QSizeF> childSizes(const QList<QQuickItem *> &children) const;

    qreal m_spacing = 0;
};
