#pragma once

#include "QuickViewTest.h"
#include "ui/Theme.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

// The home window's root view drawn for a root model (a HomeViewModel), shown at its real size.
struct HomeViewHarness {
    QQmlEngine engine;
    QQuickView view{&engine, nullptr};

    // False when the view cannot be loaded or shown.
    bool show(QObject *home, int timeoutMs = 5000)
    {
        Theme::prepareEngine(&engine);
        view.setInitialProperties({{"home", QVariant::fromValue(home)}});
        view.setSource(QUrl("qrc:/Quorvane/HomeView.qml"));
        if (view.status() != QQuickView::Ready)
            return false;
        view.resize(1200, 750);
        view.show();
        return QTest::qWaitForWindowExposed(&view, timeoutMs);
    }
    QQuickItem *root() const { return view.rootObject(); }
    QQuickItem *item(const QString &name) const { return QuickViewTest::findIn(view.rootObject(), name); }
};
