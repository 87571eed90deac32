/*
 * Keeps the state of a drag selection and computes its geometry. A press stores the start point,
 * each drag rebuilds the rectangle from that point, and a release either reports the rectangle or
 * resets to waiting. Each step emits changed() after its fields are set, so the bound properties
 * are read in a consistent state.
 */
#include "SelectionModel.h"

#include <QtMath>

#include <algorithm>

SelectionModel::SelectionModel(QObject *parent) : QObject(parent) {}

void SelectionModel::press(QPointF point)
{
    m_start = point;
    // Drops the previous rectangle, so a click without a drag has nothing to report on release.
    m_rect.reset();
    m_state = State::pressed;
    Q_EMIT changed();
}

void SelectionModel::drag(QPointF point)
{
    if (!m_start)
        return;
    m_rect = spanned(*m_start, point);
    m_state = State::dragging;
    Q_EMIT changed();
}

std::optional<QRectF> SelectionModel::release()
{
    if (m_rect && largeEnough(*m_rect)) {
        m_state = State::reported;
        Q_EMIT changed();
        return m_rect;
    }
    m_rect.reset();
    m_start.reset();
    m_state = State::waiting;
    Q_EMIT changed();
    return std::nullopt;
}

void SelectionModel::releaseFromView()
{
    if (const auto rect = release())
        Q_EMIT selected(*rect);
}

QRectF SelectionModel::spanned(QPointF a, QPointF b)
{
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QSizeF(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
}

bool SelectionModel::largeEnough(const QRectF &rect)
{
    // Strictly larger: 10 x 50 is rejected, 10.5 x 50 is accepted.
    return rect.width() > minimumSide && rect.height() > minimumSide;
}

QString SelectionModel::sizeLabel(const QRectF &rect)
{
    return QStringLiteral(" %1 \u00d7 %2 ").arg(qint64(rect.width())).arg(qint64(rect.height()));
}

QPointF SelectionModel::labelPosition(const QRectF &rect, QSizeF labelSize, QSizeF bounds)
{
    // With an 80 wide label, a right edge of 300 and bounds of 1000, x is min(216, 916) = 216. A
    // right edge of 50 gives -34, which the outer max raises to 4.
    const qreal x = std::max(labelMargin, std::min(rect.right() - labelSize.width() - labelMargin,
                                                   bounds.width() - labelSize.width() - labelMargin));
    // Near the bottom the label moves up over the rectangle: bottom 790, height 20 and bounds 800
    // give min(794, 776) = 776.
    const qreal y = std::max(labelMargin, std::min(rect.bottom() + labelMargin,
                                                   bounds.height() - labelSize.height() - labelMargin));
    return QPointF(x, y);
}

QRectF SelectionModel::toDesktop(const QRectF &rect, QPointF screenOrigin)
{
    return rect.translated(screenOrigin);
}
