/*
 * Turns hexadecimal text into colours, holds the shared colours, shadow and spring as values built
 * on first use, and builds fonts from the bundled Outfit faces. Registration and font choice meet
 * in g_outfitFamily: registerThemeFonts fills it and themeFont reads it, so a font built before
 * registration carries no Outfit family. Theme::create goes through prepareEngine, which registers
 * the faces and the symbol image provider before the singleton reaches QML.
 */
#include "Theme.h"

#include "SystemSymbols.h"
#include "platform/Log.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QQmlEngine>
#include <QTextBoundaryFinder>
#include <QtMath>

namespace {

// Marks count along with letters and numbers, so trimming in colorFromHex strips punctuation such
// as '#' and spaces but keeps a combining accent at the edge.
bool isAlphanumeric(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// The digit's value from 0 to 15, or -1 for any other character, which scanHex takes as the end of
// the number.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads a hexadecimal number from the start of text, with an optional 0x prefix; 0 when none.
quint64 scanHex(QStringView text)
{
    qsizetype i = 0;
    // The prefix is skipped only when a hex digit follows it; a bare "0x" is read as the digit 0
    // and stops at the x.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && hexDigit(text[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            break;
        // Once the top four bits are in use another shift would lose them, so the value sticks at
        // the largest number instead of wrapping round.
        value = value > (~quint64(0) >> 4) ? ~quint64(0) : (value << 4) | quint64(d);
    }
    return value;
}

int characterCount(const QString &text)
{
    // Counts what a reader sees as characters: a letter with a combining accent is one. The finder
    // returns -1 past the end, so empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

QColor colorFromHex(QStringView hex)
{
    // Trim by code point, so letters outside the basic plane count as alphanumeric too.
    const QList<uint> ucs = hex.toUcs4();
    qsizetype begin = 0, end = ucs.size();
    while (begin < end && !isAlphanumeric(ucs[begin]))
        ++begin;
    while (end > begin && !isAlphanumeric(ucs[end - 1]))
        --end;
    // Text without a single alphanumeric leaves begin equal to end, so this is empty and the
    // switch below takes its default case.
    const QString trimmed = QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs.constData()) + begin, end - begin);

    const quint64 value = scanHex(trimmed);
    int a = 255, r = 0, g = 0, b = 0;
    switch (characterCount(trimmed)) {
    case 8:
        // Eight digits put alpha in the top byte: "80FF0000" gives alpha 128, red 255, green 0,
        // blue 0.
        a = int((value >> 24) & 0xFF);
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    case 6:
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    case 3:
        // Multiplying by 17 doubles a hex digit: F (15) becomes 255 and 4 becomes 68, which is
        // 0x44, so "FFF" equals "FFFFFF".
        r = int(((value >> 8) & 0xF) * 17);
        g = int(((value >> 4) & 0xF) * 17);
        b = int((value & 0xF) * 17);
        break;
    default:
        a = 1, r = 1, g = 1, b = 0;
        break;
    }
    return QColor::fromRgb(r, g, b, a);
}

namespace Color {
const QColor &ink()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the other colours, the shadow and the spring here work the same way.
    static const QColor c = colorFromHex(u"4A4768");
    return c;
}

const QColor &inkSecondary()
{
    static const QColor c = colorFromHex(u"6B6889");
    return c;
}

const QColor &primaryLabel()
{
    static const QColor c = QColor::fromRgb(0, 0, 0, 217);
    return c;
}

namespace {
// Adding or renaming an entry here means changing names() too, as that list is written out
// separately.
const QHash<QString, QColor> &namedColors()
{
    // The brand violet sits between the two inks; the background is a warm off-white.
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("BrandPrimary"), colorFromHex(u"6C4CF1")},
        {QStringLiteral("BrandPrimaryLight"), colorFromHex(u"B7A6FA")},
        {QStringLiteral("BrandPrimaryDark"), colorFromHex(u"4B2FC2")},
        {QStringLiteral("WarmBackground"), colorFromHex(u"FBF7F1")},
        {QStringLiteral("WarmBackgroundSecondary"), colorFromHex(u"F2ECE2")},
        {QStringLiteral("Success"), colorFromHex(u"2FB463")},
        {QStringLiteral("Error"), colorFromHex(u"E5484D")},
    };
    return colors;
}
} // namespace

QColor named(const QString &name)
{
    return namedColors().value(name);
}

QStringList names()
{
    // Spelled out rather than taken from the hash's keys, because QHash keeps no fixed order.
    return {QStringLiteral("BrandPrimary"), QStringLiteral("BrandPrimaryLight"), QStringLiteral("BrandPrimaryDark"),
            QStringLiteral("WarmBackground"), QStringLiteral("WarmBackgroundSecondary"), QStringLiteral("Success"),
            QStringLiteral("Error")};
}
} // namespace Color

const ShadowStyle &Shadow::floating()
{
    // Black at 15 %, radius 10, shifted 4 along y.
    static const ShadowStyle s{QColor::fromRgbF(0, 0, 0, 0.15), 10, 0, 4};
    return s;
}

const SpringStyle &Animation::appSpring()
{
    // A damping fraction below 1 lets the motion overshoot a little before it settles.
    static const SpringStyle s{0.3, 0.65, 0};
    return s;
}

qreal ThemeSpring::spring() const
{
    // The angular frequency, whose square is the stiffness for mass 1. A response of 0.3 s gives
    // about 20.94, so spring comes to about 7.02.
    const qreal omega = 2 * M_PI / response();
    return omega * omega * 0.016;
}

qreal ThemeSpring::damping() const
{
    // The damping coefficient for mass 1 is 2 * fraction * omega: 2 * 0.65 * 20.94 * 0.016 is
    // about 0.436.
    const qreal omega = 2 * M_PI / response();
    return 2 * dampingFraction() * omega * 0.016;
}

namespace {
// The family the bundled faces registered under. The packaged static faces are cut from a variable
// font and carry its default instance's family ("Outfit Thin"); their weights are right, so the
// face is chosen by weight within whatever family the files declare.
QString g_outfitFamily;
} // namespace

int registerThemeFonts()
{
    // The static's initialiser does the work, so later calls just return the first count.
    static const int count = [] {
        int n = 0;
        const QStringList files = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("Outfit-*.ttf")}, QDir::Files);
        for (const QString &f : files) {
            const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + f);
            // A negative id means the file could not be loaded as a font; it is left out of the
            // count.
            if (id < 0)
                continue;
            ++n;
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            // The first family found serves all faces; themeFont then tells them apart by weight
            // alone.
            if (g_outfitFamily.isEmpty() && !families.isEmpty())
                g_outfitFamily = families.first();
        }
        if (n < 4)
            qCInfo(lcGeneral, "Bundled Outfit faces found: %ld of 4; the platform font stands in", long(n));
        return n;
    }();
    return count;
}

QFont themeFont(const QString &face, qreal size)
{
    static const QHash<QString, QFont::Weight> weights = {
        {QStringLiteral("Outfit-Bold"), QFont::Bold},
        {QStringLiteral("Outfit-SemiBold"), QFont::DemiBold},
        {QStringLiteral("Outfit-Medium"), QFont::Medium},
        {QStringLiteral("Outfit-Regular"), QFont::Normal},
    };
    QFont font;
    if (!g_outfitFamily.isEmpty())
        font.setFamilies({g_outfitFamily});
    // A face name outside the table gets the regular weight.
    font.setWeight(weights.value(face, QFont::Normal));
    // QFont accepts only pixel sizes above zero, so a size that rounds to 0 or less becomes 1.
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

Theme::Theme(QObject *parent)
    : QObject(parent)
    , m_cornerRadius(new ThemeCornerRadius(this))
    , m_fontSize(new ThemeFontSize(this))
    , m_shadow(new ThemeShadow(this))
    , m_spring(new ThemeSpring(this))
{
}

Theme *Theme::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    // Must come before QML uses the theme, so that its fonts find the registered family and symbol
    // URLs find their provider.
    prepareEngine(qmlEngine);
    return new Theme(nullptr);
}

void Theme::prepareEngine(QQmlEngine *engine)
{
    registerThemeFonts();
    // The check lets this run more than once on an engine, directly and again through create(),
    // with one provider installed. A null engine still gets the fonts registered.
    if (engine && !engine->imageProvider(QStringLiteral("symbol")))
        engine->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
}

QUrl Theme::symbol(const QString &name, const QColor &color) const
{
    return SystemSymbols::url(name, color);
}
