#pragma once

#include <QQuickItem>
#include <QQuickView>
#include <QtTest>
#include <functional>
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

// Whole inside every clipping ancestor (a scroll area), as drawn.
inline bool inView(QQuickItem *item)
{
    if (!item || !item->isVisible())
        return false;
    item->window()->grabWindow(); // laid out
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem *a = item->parentItem(); a; a = a->parentItem()) {
        if (a->clip() && !a->mapRectToScene(QRectF(0, 0, a->width(), a->height())).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
            return false;
    }
    return true;
}

// The name of what holds the keyboard: its own objectName, else its nearest named ancestor's.
inline QString focusName(QQuickWindow &window)
{
    for (QQuickItem *i = window.activeFocusItem(); i; i = i->parentItem()) {
        if (!i->objectName().isEmpty())
            return i->objectName();
    }
    return {};
}

// Presses the key (with its modifiers) `presses` times and names what holds the keyboard after each
// press, as focusName does.
inline QStringList walkFocus(QQuickWindow &window, int presses, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QStringList names;
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(&window, key, modifiers);
        names << focusName(window);
    }
    return names;
}

// Exactly one focus ring (FocusRing.qml) shows, and it surrounds the middle of what holds the keyboard.
inline bool focusMarked(QQuickWindow &window)
{
    window.grabWindow(); // laid out
    QQuickItem *focus = window.activeFocusItem();
    if (!focus)
        return false;
    QList<QQuickItem *> rings;
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("focusRing") && item->isVisible())
            rings << item;
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(window.contentItem());
    if (rings.size() != 1)
        return false;
    QQuickItem *ring = rings.first();
    const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    return drawn.contains(focus->mapToScene(QPointF(focus->width() / 2, focus->height() / 2)));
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
