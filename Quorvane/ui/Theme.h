#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringView>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The shared look every view draws with. C++ reads the constants below; QML reads the same values
// through the Theme singleton.

// The colour a hexadecimal text writes: "4A4768", "#FFF", "80FF0000" (alpha first). Never fails:
// a text of any other length gives an almost invisible colour (red 1, green 1, blue 0, alpha 1 of 255).
QColor colorFromHex(QStringView hex);

namespace CornerRadius {
inline constexpr qreal small = 8;
inline constexpr qreal medium = 16;
inline constexpr qreal large = 24;
inline constexpr qreal floating = 16;
inline constexpr qreal field = 8;
inline constexpr qreal modal = 24;
// Fully rounded ends: any control lower than twice this is drawn as a capsule.
inline constexpr qreal chip = 999;
inline constexpr qreal pill = 999;
} // namespace CornerRadius

namespace FontSize {
inline constexpr qreal display = 28;
inline constexpr qreal title = 24;
inline constexpr qreal modalTitle = 22;
inline constexpr qreal heading = 18;
inline constexpr qreal bodyLarge = 16;
inline constexpr qreal body = 14;
inline constexpr qreal bodySmall = 13;
inline constexpr qreal caption = 12;
} // namespace FontSize

// Outline width of the two capsule button styles.
inline constexpr qreal ButtonOutlineWidth = 4;

namespace Color {
const QColor &ink();          // "4A4768"
const QColor &inkSecondary(); // "6B6889"
const QColor &primaryLabel(); // body text on the light backgrounds: black at 85 %
// The named colours: "BrandPrimary", "BrandPrimaryLight", "BrandPrimaryDark", "WarmBackground",
// "WarmBackgroundSecondary", "Success", "Error". Unknown names give an invalid colour.
QColor named(const QString &name);
QStringList names();
} // namespace Color

struct ShadowStyle {
    QColor color;
    qreal radius;
    qreal x;
    qreal y;
};
namespace Shadow {
const ShadowStyle &floating();
}

struct SpringStyle {
    qreal response;        // seconds per undamped oscillation
    qreal dampingFraction; // 1 = critically damped
    qreal blendDuration;
};
namespace Animation {
const SpringStyle &appSpring();
}

// Fonts of the family "Outfit" by face name ("Outfit-Bold", "Outfit-SemiBold", "Outfit-Medium",
// "Outfit-Regular") at a size in device-independent pixels. When the family is not installed the
// platform's font is used with the same weight and size.
QFont themeFont(const QString &face, qreal size);
// Registers the bundled Outfit faces once; returns how many are available.
int registerThemeFonts();

class ThemeCornerRadius : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal small MEMBER m_small CONSTANT)
    Q_PROPERTY(qreal medium MEMBER m_medium CONSTANT)
    Q_PROPERTY(qreal large MEMBER m_large CONSTANT)
    Q_PROPERTY(qreal floating MEMBER m_floating CONSTANT)
    Q_PROPERTY(qreal field MEMBER m_field CONSTANT)
    Q_PROPERTY(qreal modal MEMBER m_modal CONSTANT)
    Q_PROPERTY(qreal chip MEMBER m_chip CONSTANT)
    Q_PROPERTY(qreal pill MEMBER m_pill CONSTANT)
public:
    using QObject::QObject;

private:
    qreal m_small = CornerRadius::small, m_medium = CornerRadius::medium, m_large = CornerRadius::large;
    qreal m_floating = CornerRadius::floating, m_field = CornerRadius::field, m_modal = CornerRadius::modal;
    qreal m_chip = CornerRadius::chip, m_pill = CornerRadius::pill;
};

class ThemeFontSize : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal display MEMBER m_display CONSTANT)
    Q_PROPERTY(qreal title MEMBER m_title CONSTANT)
    Q_PROPERTY(qreal modalTitle MEMBER m_modalTitle CONSTANT)
    Q_PROPERTY(qreal heading MEMBER m_heading CONSTANT)
    Q_PROPERTY(qreal bodyLarge MEMBER m_bodyLarge CONSTANT)
    Q_PROPERTY(qreal body MEMBER m_body CONSTANT)
    Q_PROPERTY(qreal bodySmall MEMBER m_bodySmall CONSTANT)
    Q_PROPERTY(qreal caption MEMBER m_caption CONSTANT)
public:
    using QObject::QObject;

private:
    qreal m_display = FontSize::display, m_title = FontSize::title, m_modalTitle = FontSize::modalTitle;
    qreal m_heading = FontSize::heading, m_bodyLarge = FontSize::bodyLarge, m_body = FontSize::body;
    qreal m_bodySmall = FontSize::bodySmall, m_caption = FontSize::caption;
};

class ThemeShadow : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(qreal radius READ radius CONSTANT)
    Q_PROPERTY(qreal x READ x CONSTANT)
    Q_PROPERTY(qreal y READ y CONSTANT)
public:
    using QObject::QObject;
    QColor color() const { return Shadow::floating().color; }
    qreal radius() const { return Shadow::floating().radius; }
    qreal x() const { return Shadow::floating().x; }
    qreal y() const { return Shadow::floating().y; }
};

// The spring, and the same spring in the terms of QML's SpringAnimation (which integrates in
// 16 ms steps: spring = stiffness * 0.016, damping = damping coefficient * 0.016, mass 1).
class ThemeSpring : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal response READ response CONSTANT)
    Q_PROPERTY(qreal dampingFraction READ dampingFraction CONSTANT)
    Q_PROPERTY(qreal blendDuration READ blendDuration CONSTANT)
    Q_PROPERTY(qreal spring READ spring CONSTANT)
    Q_PROPERTY(qreal damping READ damping CONSTANT)
public:
    using QObject::QObject;
    qreal response() const { return Animation::appSpring().response; }
    qreal dampingFraction() const { return Animation::appSpring().dampingFraction; }
    qreal blendDuration() const { return Animation::appSpring().blendDuration; }
    qreal spring() const;
    qreal damping() const;
};

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeCornerRadius *cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(ThemeFontSize *fontSize READ fontSize CONSTANT)
    Q_PROPERTY(ThemeShadow *floatingShadow READ floatingShadow CONSTANT)
    Q_PROPERTY(ThemeSpring *appSpring READ appSpring CONSTANT)
    Q_PROPERTY(qreal buttonOutlineWidth READ buttonOutlineWidth CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor inkSecondary READ inkSecondary CONSTANT)
    Q_PROPERTY(QColor primaryLabel READ primaryLabel CONSTANT)
    Q_PROPERTY(QColor brandPrimary READ brandPrimary CONSTANT)
    // The one accent of every page: selected items, links, the fallback logo.
    Q_PROPERTY(QColor accent READ brandPrimary CONSTANT)
    Q_PROPERTY(QColor brandPrimaryLight READ brandPrimaryLight CONSTANT)
    Q_PROPERTY(QColor brandPrimaryDark READ brandPrimaryDark CONSTANT)
    Q_PROPERTY(QColor warmBackground READ warmBackground CONSTANT)
    Q_PROPERTY(QColor warmBackgroundSecondary READ warmBackgroundSecondary CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
public:
    // Not default-constructible, so QML builds it through create().
    explicit Theme(QObject *parent);
    // One per QML engine; also makes the engine serve image://symbol/ and registers the fonts.
    static Theme *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
    // What create() sets up on an engine; call it for engines that show symbols before using Theme.
    static void prepareEngine(QQmlEngine *engine);

    ThemeCornerRadius *cornerRadius() const { return m_cornerRadius; }
    ThemeFontSize *fontSize() const { return m_fontSize; }
    ThemeShadow *floatingShadow() const { return m_shadow; }
    ThemeSpring *appSpring() const { return m_spring; }
    qreal buttonOutlineWidth() const { return ButtonOutlineWidth; }
    QColor ink() const { return Color::ink(); }
    QColor inkSecondary() const { return Color::inkSecondary(); }
    QColor primaryLabel() const { return Color::primaryLabel(); }
    QColor brandPrimary() const { return Color::named(QStringLiteral("BrandPrimary")); }
    QColor brandPrimaryLight() const { return Color::named(QStringLiteral("BrandPrimaryLight")); }
    QColor brandPrimaryDark() const { return Color::named(QStringLiteral("BrandPrimaryDark")); }
    QColor warmBackground() const { return Color::named(QStringLiteral("WarmBackground")); }
    QColor warmBackgroundSecondary() const { return Color::named(QStringLiteral("WarmBackgroundSecondary")); }
    QColor success() const { return Color::named(QStringLiteral("Success")); }
    QColor error() const { return Color::named(QStringLiteral("Error")); }

    Q_INVOKABLE QColor colorFromHex(const QString &hex) const { return ::colorFromHex(hex); }
    Q_INVOKABLE QColor named(const QString &name) const { return Color::named(name); }
    Q_INVOKABLE QFont font(const QString &face, qreal size) const { return themeFont(face, size); }
    // An image URL for a system symbol drawn in a colour; unknown names draw the fallback glyph.
    Q_INVOKABLE QUrl symbol(const QString &name, const QColor &color) const;

private:
    ThemeCornerRadius *m_cornerRadius;
    ThemeFontSize *m_fontSize;
    ThemeShadow *m_shadow;
    ThemeSpring *m_spring;
};
