// Views of the QML module loaded offscreen, and their items found and clicked by objectName.
#pragma once

#include <QQuickItem>
#include <QQuickView>
#include <QtTest>
#include <memory>

// qrc:/Quorvane/<file>.qml with its initial properties, shown and exposed; null when it never was.
inline std::unique_ptr<QQuickView> loadQuickView(const QString &file, const QVariantMap &properties, QSize size)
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

// Searches the visual tree: delegates and scroll contents are not QObject children of the page.
inline QQuickItem *findQuickItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findQuickItem(child, name))
            return found;
    }
    return nullptr;
}

// A click in the middle of a visible item; false when there is none to click.
inline bool clickQuickItem(QQuickView &view, QQuickItem *item)
{
    if (!item || !item->isVisible())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    return true;
}
