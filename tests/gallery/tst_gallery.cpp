// Every view of the gallery, in each state and size, looked at: what is out of reach, unreadable,
// cut off, piled up, painted past a rounded corner, or drawn in place of a missing image or glyph. One row
// per shot.
#include "Gallery.h"
#include "LookCheck.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

namespace {

// Colours the design gives that fall short of the ratio on their own background: kept as designed.
struct DesignedColour {
    // "*" applies to the colour pair in any view; other text must equal the shot's view exactly.
    const char *view;
    QColor text;
    QColor background;
    const char *what;
};
const QList<DesignedColour> designedColours = {
    {"*", QColor("#7f7f7f"), QColor("#ffffff"), "secondary text (black at 50 %) on a white card"},
    {"*", QColor("#7d7b78"), QColor("#fbf7f1"), "secondary text on WarmBackground"},
    {"*", QColor("#797671"), QColor("#f2ece2"), "secondary text on WarmBackgroundSecondary"},
    {"*", QColor("#797979"), QColor("#f2f2f2"), "secondary text on a black 5 % button"},
    {"*", QColor("#808080"), QColor("#fbf7f1"), "gray counters and hints on WarmBackground"},
    {"*", QColor("#6c4cf1"), QColor("#ded4e4"), "the selected sidebar tab: the accent on its accent-tinted highlight"},
    {"*", QColor("#2fb463"), QColor("#ffffff"), "Success green text on white (\"Enabled\")"},
    {"*", QColor("#2fb463"), QColor("#fbf7f1"), "Success green text on WarmBackground (\"Permission granted!\")"},
    {"*", QColor("#ff0000"), QColor("#ffe5e5"), "red \"Delete\" on its red 10 % tint"},
    {"*", QColor("#ff0000"), QColor("#fbded9"), "red \"Delete\" on its red 10 % tint over WarmBackground"},
    {"signin", QColor("#a3a19d"), QColor("#fbf7f1"), "the version line, black at 35 % on WarmBackground"},
    {"account", QColor("#e5484d"), QColor("#fceded"), "\"Sign Out\" in Error on its 10 % tint"},
    {"dictionary", QColor("#ffffff"), QColor("#ff0000"), "white on the red delete button"},
    {"dictionary", QColor("#777478"), QColor("#f0e9f1"), "secondary text on the introduction banner's accent tint"},
    {"dictionary", QColor("#b3afb5"), QColor("#f0e9f1"), "the banner's gray separator"},
    {"customize", QColor("#bfbfbf"), QColor("#ffffff"), "\"Reset to Default\" at 25 % while the shortcut is the default"},
    {"style", QColor("#79787e"), QColor("#f3f1fe"), "secondary text on the selected style card's accent tint"},
    {"notes", QColor("#b5b5b5"), QColor("#f2f2f2"), "the add field's prompt text"},
    {"prompts", QColor("#777572"), QColor("#eeebe5"), "\"Click to record\" on the recorder's black 10 % field"},
    {"tasks", QColor("#3b82f6"), QColor("#ebf2fe"), "blue due badge on its 10 % tint"},
    {"tasks", QColor("#f59e0b"), QColor("#fef5e7"), "orange due badge on its 10 % tint"},
    {"tasks", QColor("#dc2626"), QColor("#fbe9e9"), "red \"Overdue\" badge on its 10 % tint"},
    {"tasks", QColor("#727272"), QColor("#e5e5e5"), "gray due badge on its tint"},
    {"tasks", QColor("#b1b0ae"), QColor("#fdfcf9"), "a completed task, faded"},
    {"tasks", QColor("#d1cfcd"), QColor("#f6f4f2"), "a completed task's badge, faded"},
    {"tasks", QColor("#ffffff"), QColor("#9882f5"), "the filter pills' white counts on the accent"},
    {"tasks", QColor("#6c4cf1"), QColor("#e9e4fd"), "the chosen date chip: accent on its tint"},
    {"player", QColor("#6c4cf1"), QColor("#0b0818"), "\"Switch\" in the accent on the player's dark card"},
};

// Allows a difference of 2 in each channel, since blending a translucent colour can round either
// way. #7f7f7f and #808080 differ by 1 and count as the same; #7f7f7f and #7d7b78 differ by 7 in
// blue and do not. Alpha is ignored.
bool sameColour(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// Tells whether a finding is an accepted contrast shortfall. Both colours and the view have to
// match within one row, so a listed text colour on some other background is still reported.
// Problems of the other kinds are never waived here.
bool designed(const Gallery::Shot &shot, const LookCheck::Problem &p)
{
    if (p.kind != LookCheck::Kind::contrast)
        return false;
    return std::any_of(designedColours.cbegin(), designedColours.cend(), [&](const DesignedColour &d) {
        return (qstrcmp(d.view, "*") == 0 || shot.view == QLatin1String(d.view)) && sameColour(p.text, d.text) && sameColour(p.background, d.background);
    });
}

// Known faults still open, per view and state ("*": every state); each fix removes its row.
struct KnownFault {
    const char *view;
    const char *state;
    const char *size; // "*": both
    const char *why;
};
// With no rows, knownFault() returns null for every shot and look() expects each to come out with
// no findings.
const QList<KnownFault> knownFaults = {
};

// Returns the reason from the first row whose view, state and size all match, or null. A broad row
// placed above a narrow one therefore supplies the reason for both.
const char *knownFault(const Gallery::Shot &shot)
{
    for (const KnownFault &k : knownFaults) {
        const auto matches = [](const char *want, const QString &have) {
            return qstrcmp(want, "*") == 0 || have == QLatin1String(want);
        };
        if (matches(k.view, shot.view) && matches(k.state, shot.state) && matches(k.size, shot.sizeName()))
            return k.why;
    }
    return nullptr;
}

} // namespace

// Qt Test pairs a slot with its _data slot by name and calls it once per row; cleanupTestCase()
// runs once, after the last test.
class TstGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void look_data();
    void look();
    void checkCatches_data();
    void checkCatches();
    void cleanupTestCase() { Gallery::releaseEngine(); }
};

// Rows carry an index, not the shot itself, so look() has to find the same list in the same order
// when it calls Gallery::shots() again.
void TstGallery::look_data()
{
    QTest::addColumn<int>("index");
    const auto &shots = Gallery::shots();
    for (int i = 0; i < int(shots.size()); ++i)
        QTest::newRow(qPrintable(shots[i].name())) << i;
}

// Stages one shot, drops the findings that designed() accepts and fails with the remaining ones
// joined into one message, so a single run shows everything wrong with the shot.
void TstGallery::look()
{
    QFETCH(int, index);
    // Turns a QML warning that names a .qml file or the app's resources into a failure; set before
    // staging, so warnings from loading the view count too.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
    const Gallery::Shot &shot = Gallery::shots().at(index);
    auto scene = Gallery::stage(shot);
    QVERIFY2(scene, "the view did not come up");
    QStringList found;
    for (const LookCheck::Problem &p : LookCheck::inspect(scene->window())) {
        if (!designed(shot, p))
            found << p.describe();
    }
    // Must come right before the check it covers. With a row in knownFaults the check is expected
    // to fail, and if it passes Qt Test reports an unexpected pass, so a row left behind after its
    // fault is gone breaks the run.
    if (const char *why = knownFault(shot))
        QEXPECT_FAIL("", why, Continue);
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 (%2 %3 at %4):\n  %5")
                                             .arg(shot.name(), shot.view, shot.state, shot.sizeName(), found.join("\n  "))));
}

void TstGallery::checkCatches_data()
{
    QTest::addColumn<QString>("scene"); // one item, 300 x 300
    QTest::addColumn<QString>("found"); // the kinds of problem, in order

    // %1 is extra height for the content and %2 the card's height. The column starts at y 8 but
    // the content height counts just the column, so without the extra the card ends 8 past the
    // content.
    const QString scroller = QStringLiteral(R"(
        Flickable {
            width: 300; height: 200
            contentHeight: column.implicitHeight%1
            Column { id: column; y: 8; Rectangle { width: 200; height: %2; radius: 24; border.width: 4 } }
        })");
    // The content is 250 high and the card ends at 8 + 250 = 258, so its lower border cannot be
    // scrolled into view.
    QTest::newRow("a card's bottom edge past the content's end") << scroller.arg("", "250") << "out of reach";
    QTest::newRow("a card taller than the view, past the content's end") << scroller.arg("", "400") << "out of reach";
    // Here the content is 400 + 16 = 416 high and the card ends at 408, so the whole card can be
    // reached.
    QTest::newRow("a card within the content") << scroller.arg(" + 16", "400") << "";

    const QString frame = QStringLiteral(R"(
        Rectangle {
            width: 300; height: 100; radius: 24; color: "white"; border.width: 4; clip: true
            %1
        })");
    // The frame clips to its rectangle, not to its radius of 24, so a square tint at 0,0 paints
    // over the rounded corner.
    QTest::newRow("a square tint in a rounded card's corner")
        << frame.arg("Rectangle { width: 100; height: 50; color: \"#206c4cf1\" }") << "past a rounded corner";
    // The inner rectangle is 24 larger each way than the 100 x 50 item that clips it. That cuts
    // off its other three corners and leaves the top left one, whose radius matches the card's.
    QTest::newRow("a tint rounded with the card")
        << frame.arg("Item { width: 100; height: 50; clip: true; Rectangle { width: 124; height: 74; radius: 24; color: \"#206c4cf1\" } }")
        << "";
    QTest::newRow("a square tint away from the corners")
        << frame.arg("Rectangle { x: 100; width: 100; height: 50; color: \"#206c4cf1\" }") << "";
}

// The check itself, on small scenes: each kind of fault it looks for, and its look-alikes that are fine.
void TstGallery::checkCatches()
{
    QFETCH(QString, scene);
    QFETCH(QString, found);
    QQuickView view;
    view.resize(300, 300);
    QQmlComponent component(view.engine());
    component.setData(("import QtQuick\n" + scene).toUtf8(), QUrl());
    // Declared after the view and component, so the item is destroyed first, while the engine that
    // made it still exists. setParentItem() below sets the visual parent and leaves ownership
    // here.
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(item, qPrintable(component.errorString()));
    item->setParentItem(view.contentItem());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.grabWindow(); // laid out
    QStringList kinds;
    for (const LookCheck::Problem &p : LookCheck::inspect(&view))
        kinds << LookCheck::kindName(p.kind);
    // Compares the whole list, so an extra finding fails a row as surely as a missing one, and an
    // empty string means nothing may be found.
    QCOMPARE(kinds.join(", "), found);
}

QTEST_MAIN(TstGallery)
#include "tst_gallery.moc"
