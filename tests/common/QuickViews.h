#pragma once

// The QuickViewTest helpers under the names the view tests use, plus a click that asserts and can aim
// at a point inside the item.
#include "QuickViewTest.h"

#include <optional>

namespace QuickViews {

inline QQuickItem *find(QQuickItem *item, const QString &name)
{
    return QuickViewTest::findIn(item, name);
}

inline QPoint centre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline std::unique_ptr<QQuickView> load(const QString &file, const QVariantMap &properties, QSize size)
{
    return QuickViewTest::load(file, properties, size);
}

// A left click at the item's centre, or at a point in the item's own coordinates.
inline void click(QQuickView &view, QQuickItem *item, std::optional<QPointF> at = std::nullopt)
{
    QVERIFY(item && item->isVisible());
    const QPoint p = at ? item->mapToScene(*at).toPoint() : centre(item);
    QTest::mouseClick(&view, Qt::LeftButton, {}, p);
}

} // namespace QuickViews
