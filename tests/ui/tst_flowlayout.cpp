/*
 * Checks the row-wrapping rules of FlowLayout at three levels. The table tests feed plain size
 * lists to the static functions arrange() and sizeThatFits(), with spacing 8, and compare exact
 * positions and sizes. The last test builds the real QML item with a Repeater and checks that its
 * children land where the same rules put them, before and after a width change. Each _data slot
 * fills the rows for the test slot of the same name.
 */
#include "ui/FlowLayout.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>
#include <limits>

using Sizes = QList<QSizeF>;
using Points = QList<QPointF>;

class TstFlowLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arrange_data();
    void arrange();
    void sizeThatFits_data();
    void sizeThatFits();
    void itemPlacesChildrenAndWraps();
};

// A child moves to a new row when the space used so far plus its own width exceeds the limit. Each
// child adds its width plus 8 to the row, the last one too, so two of 100 measure 216, not 208. In
// the 300 row the third child would end at 216 + 100 = 316, so it starts a row at y = 20 + 8 = 28
// and the height becomes 48.
void TstFlowLayout::arrange_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<Points>("positions");
    const qreal inf = std::numeric_limits<qreal>::infinity();
    QTest::newRow("empty") << 300.0 << Sizes{} << QSizeF(0, 0) << Points{};
    QTest::newRow("three of 100 in 300") << 300.0 << Sizes{{100, 20}, {100, 20}, {100, 20}} << QSizeF(216, 48)
                                         << Points{{0, 0}, {108, 0}, {0, 28}};
    QTest::newRow("exact fit stays") << 208.0 << Sizes{{100, 20}, {100, 20}} << QSizeF(216, 20)
                                     << Points{{0, 0}, {108, 0}};
    QTest::newRow("0.001 over wraps") << 207.999 << Sizes{{100, 20}, {100, 20}} << QSizeF(108, 48)
                                      << Points{{0, 0}, {0, 28}};
    // The first child of a row is placed even when it is too wide: 80 in 50 stays at x = 0. The
    // next would end at 88 + 20 = 108, so it wraps to y = 10 + 8 = 18.
    QTest::newRow("oversized first child") << 50.0 << Sizes{{80, 10}, {20, 10}} << QSizeF(88, 28)
                                           << Points{{0, 0}, {0, 18}};
    QTest::newRow("infinite width: one row") << inf << Sizes{{100, 20}, {100, 20}, {100, 20}} << QSizeF(324, 20)
                                             << Points{{0, 0}, {108, 0}, {216, 0}};
    // A row is as tall as its tallest child: the second row starts at 30 + 8 = 38 and the total is
    // 38 + 5 = 43.
    QTest::newRow("mixed heights, tops aligned") << 250.0 << Sizes{{100, 10}, {100, 30}, {100, 5}}
                                                 << QSizeF(216, 43) << Points{{0, 0}, {108, 0}, {0, 38}};
    QTest::newRow("no width: a row each") << 0.0 << Sizes{{100, 20}, {60, 10}} << QSizeF(108, 38)
                                          << Points{{0, 0}, {0, 28}};
}

void TstFlowLayout::arrange()
{
    QFETCH(qreal, width);
    QFETCH(Sizes, sizes);
    QFETCH(QSizeF, size);
    QFETCH(Points, positions);
    const FlowLayout::Arrangement a = FlowLayout::arrange(width, sizes, 8);
    QCOMPARE(a.size, size);
    QCOMPARE(a.positions, positions);
}

// A proposed width is reported back unchanged, even when the rows are narrower; only the height
// comes from the arrangement. Without a proposal the result equals that of width 0: one child to a
// row, the widest giving 100 + 8 = 108.
void TstFlowLayout::sizeThatFits_data()
{
    QTest::addColumn<bool>("hasWidth");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<QSizeF>("size");
    const qreal inf = std::numeric_limits<qreal>::infinity();
    QTest::newRow("empty, no width") << false << 0.0 << Sizes{} << QSizeF(0, 0);
    QTest::newRow("empty, width") << true << 300.0 << Sizes{} << QSizeF(300, 0);
    QTest::newRow("no width: widest plus spacing") << false << 0.0 << Sizes{{100, 20}, {60, 10}} << QSizeF(108, 38);
    QTest::newRow("proposed width kept") << true << 300.0 << Sizes{{100, 20}, {100, 20}, {100, 20}} << QSizeF(300, 48);
    QTest::newRow("infinite width reported") << true << inf << Sizes{{100, 20}} << QSizeF(inf, 20);
}

void TstFlowLayout::sizeThatFits()
{
    QFETCH(bool, hasWidth);
    QFETCH(qreal, width);
    QFETCH(Sizes, sizes);
    QFETCH(QSizeF, size);
    const QSizeF got = FlowLayout::sizeThatFits(hasWidth ? std::optional<qreal>(width) : std::nullopt, sizes, 8);
    QCOMPARE(got.width(), size.width()); // QSizeF's own comparison cannot take infinity
    QCOMPARE(got.height(), size.height());
}

void TstFlowLayout::itemPlacesChildrenAndWraps()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Quorvane
        FlowLayout {
            width: 300
            spacing: 8
            Repeater {
                model: 3
                Rectangle { implicitWidth: 100; implicitHeight: 20 + index * 5 }
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *flow = qobject_cast<QQuickItem *>(object.get());
    // Laid out directly, so the checks below need no window or rendered frame.
    static_cast<FlowLayout *>(flow)->layoutChildren();
    QList<QQuickItem *> chips;
    // The Repeater is itself a child item of the layout, so it is left out to keep the three
    // rectangles alone.
    for (QQuickItem *c : flow->childItems()) {
        if (!c->inherits("QQuickRepeater"))
            chips << c;
    }
    QCOMPARE(chips.size(), 3);
    QCOMPARE(chips[1]->position(), QPointF(108, 0));
    // The heights are 20, 25 and 30, so the second row starts at 25 + 8 = 33 and the implicit
    // height is 33 + 30 = 63.
    QCOMPARE(chips[2]->position(), QPointF(0, 33));
    QCOMPARE(flow->implicitHeight(), 33.0 + 30);
    // Narrower: a row each.
    flow->setWidth(150);
    static_cast<FlowLayout *>(flow)->layoutChildren();
    // At 150 the second rectangle would end at 108 + 100 = 208, so it drops below the first, at 20
    // + 8 = 28.
    QCOMPARE(chips[1]->position(), QPointF(0, 28));
}

QTEST_MAIN(TstFlowLayout)
#include "tst_flowlayout.moc"
