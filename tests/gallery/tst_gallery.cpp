// Every view of the gallery, in each state and size, looked at: what is out of reach, unreadable,
// cut off, piled up, or drawn in place of a missing image or glyph. One row per shot.
#include "Gallery.h"
#include "LookCheck.h"

#include <QtTest>

namespace {

// Colours the design gives that fall short of the ratio on their own background: kept as designed.
struct DesignedColour {
    const char *view;
    QColor text;
    QColor background;
    const char *what;
};
const QList<DesignedColour> designedColours = {
};

bool sameColour(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

bool designed(const Gallery::Shot &shot, const LookCheck::Problem &p)
{
    if (p.kind != LookCheck::Kind::contrast)
        return false;
    return std::any_of(designedColours.cbegin(), designedColours.cend(), [&](const DesignedColour &d) {
        return shot.view == QLatin1String(d.view) && sameColour(p.text, d.text) && sameColour(p.background, d.background);
    });
}

// Known faults still open, per view and state ("*": every state); each fix removes its row.
struct KnownFault {
    const char *view;
    const char *state;
    const char *why;
};
const QList<KnownFault> knownFaults = {
};

const char *knownFault(const Gallery::Shot &shot)
{
    for (const KnownFault &k : knownFaults) {
        if (shot.view == QLatin1String(k.view) && (qstrcmp(k.state, "*") == 0 || shot.state == QLatin1String(k.state)))
            return k.why;
    }
    return nullptr;
}

} // namespace

class TstGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void look_data();
    void look();
};

void TstGallery::look_data()
{
    QTest::addColumn<int>("index");
    const auto &shots = Gallery::shots();
    for (int i = 0; i < int(shots.size()); ++i)
        QTest::newRow(qPrintable(shots[i].name())) << i;
}

void TstGallery::look()
{
    QFETCH(int, index);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
    const Gallery::Shot &shot = Gallery::shots().at(index);
    auto scene = Gallery::stage(shot);
    QVERIFY2(scene, "the view did not come up");
    QStringList found;
    for (const LookCheck::Problem &p : LookCheck::inspect(scene->window())) {
        if (!designed(shot, p))
            found << p.describe();
    }
    if (const char *why = knownFault(shot))
        QEXPECT_FAIL("", why, Continue);
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 (%2 %3 at %4):\n  %5")
                                             .arg(shot.name(), shot.view, shot.state, shot.sizeName(), found.join("\n  "))));
}

QTEST_MAIN(TstGallery)
#include "tst_gallery.moc"
