#pragma once

// Loading a view of the QML module offscreen, finding its items by name and clicking them.
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>
#include <memory>
#include <optional>

namespace QuickViews {

// Searches the visual tree: delegates and scroll contents are not QObject children of the page.
inline QQuickItem *find(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

inline QPoint centre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// qrc:/Quorvane/<file>.qml shown at size with the root's initial properties; null when it did not show.
inline std::unique_ptr<QQuickView> load(const QString &file, const QVariantMap &properties, QSize size)
{
    auto view = std::make_unique<QQuickView>();
    view->setInitialProperties(properties);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    view->setSource(QUrl(QStringLiteral("qrc:/Quorvane/%1.qml").arg(file)));
    if (view->status() != QQuickView::Ready)
        qWarning() << view->errors();
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// A left click at the item's centre, or at a point in the item's own coordinates.
inline void click(QQuickView &view, QQuickItem *item, std::optional<QPointF> at = std::nullopt)
{
    QVERIFY(item && item->isVisible());
    const QPoint p = at ? item->mapToScene(*at).toPoint() : centre(item);
    QTest::mouseClick(&view, Qt::LeftButton, {}, p);
}

} // namespace QuickViews
