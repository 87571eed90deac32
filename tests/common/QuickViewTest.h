#pragma once

#include <QQuickItem>
#include <QQuickView>
#include <QtTest>
#include <memory>

// Loading a view of the QML module offscreen and acting on it by objectName.
namespace QuickViewTest {

// qrc:/Quorvane/<file>.qml with its initial properties, shown and exposed; null when it did not
// come up (its errors are printed as warnings, which a failOnWarning turns into a failure).
inline std::unique_ptr<QQuickView> load(const QString &file, const QVariantMap &properties, QSize size = {1200, 750})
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

// Searches the visual tree: delegates and scroll contents are not QObject children of the view.
inline QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findIn(child, name))
            return found;
    }
    return nullptr;
}

// Clicks the item's centre; false (and no click) when it is missing, hidden or disabled.
inline bool click(QQuickView &view, QQuickItem *item)
{
    if (!item || !item->isVisible() || !item->isEnabled())
        return false;
    view.grabWindow(); // lays out what just came in (polish, sync, render) before aiming
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

// With QUORVANE_SHOT_DIR set, keeps pictures of the view at the home window's smallest and default
// sizes (<name>-1200x600.png, <name>-1200x750.png) for a look by eye; the view gets its size back.
inline void saveShots(QQuickView &view, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR");
    if (dir.isEmpty())
        return;
    const QSize before = view.size();
    for (const QSize size : {QSize(1200, 600), QSize(1200, 750)}) {
        view.resize(size);
        QTRY_COMPARE(view.contentItem()->size(), QSizeF(size));
        view.grabWindow(); // lays the new size out first
        view.grabWindow().save(QStringLiteral("%1/%2-%3x%4.png").arg(dir, name).arg(size.width()).arg(size.height()));
    }
    view.resize(before);
}

} // namespace QuickViewTest
