#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// The decisions of the region-selection overlay, in the overlay's own coordinates (logical pixels,
// y down, origin at the covered screen's top-left corner). The view only draws what this says.
//
//   waiting  --press-->  pressed  --drag-->  dragging  --release, > 10 x 10-->  reported
//      ^                    |                   |
//      +------ release -----+---- (smaller) ----+          (press leads to pressed from any state)
class SelectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QRectF selectionRect READ selectionRect NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool hintVisible READ hintVisible NOTIFY changed)
    Q_PROPERTY(QString labelText READ labelText NOTIFY changed)
public:
    enum class State { waiting, pressed, dragging, reported };
    Q_ENUM(State)

    // A rectangle must be larger than this in both directions to be reported.
    static constexpr qreal minimumSide = 10.0;
    // Distance of the size label from the selection and from the screen's edges.
    static constexpr qreal labelMargin = 4.0;
    static constexpr const char *hintText = "Drag to select region. Esc to cancel.";

    explicit SelectionModel(QObject *parent = nullptr);

    State state() const { return m_state; }
    // Empty until the first drag after a press.
    QRectF selectionRect() const { return m_rect.value_or(QRectF()); }
    bool hasSelection() const { return m_rect && m_rect->width() > 0 && m_rect->height() > 0; }
    bool hintVisible() const { return m_state == State::waiting; }
    QString labelText() const { return hasSelection() ? sizeLabel(*m_rect) : QString(); }

    Q_INVOKABLE void press(QPointF point);
    Q_INVOKABLE void drag(QPointF point);
    // The rectangle to report when the drag is large enough (the model then stays reported);
    // otherwise nothing, and the model waits again with the hint shown.
    std::optional<QRectF> release();
    // For the view: release() without the result (the result goes out through `selected`).
    Q_INVOKABLE void releaseFromView();

    // The rectangle spanned by two points, whichever way the drag went.
    static QRectF spanned(QPointF a, QPointF b);
    static bool largeEnough(const QRectF &rect);
    // " W × H " with the fractions dropped.
    static QString sizeLabel(const QRectF &rect);
    // Top-left corner of the size label of `labelSize` for `rect` on a screen of `bounds`: just below
    // the rectangle, right-aligned inside it, kept inside the screen.
    static QPointF labelPosition(const QRectF &rect, QSizeF labelSize, QSizeF bounds);
    // For the view.
    Q_INVOKABLE QPointF labelPositionFor(const QRectF &rect, QSizeF labelSize, QSizeF bounds) const
    {
        return labelPosition(rect, labelSize, bounds);
    }
    // A rectangle of the overlay in desktop coordinates, for a screen whose top-left is `screenOrigin`.
    static QRectF toDesktop(const QRectF &rect, QPointF screenOrigin);

Q_SIGNALS:
    void changed();
    void selected(QRectF rect);

private:
    State m_state = State::waiting;
    std::optional<QPointF> m_start;
    std::optional<QRectF> m_rect;
};
