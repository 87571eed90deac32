/*
 * Simulates a keyboard from the layout, the named keys and the temporary bindings in remapped. A
 * character or keysym is looked up to get a key code, borrowKeyFor() can bind a missing character
 * to a key, and posting records what that key types at that moment. A borrowed key therefore has
 * to be posted before restoreRemappedKeys() drops the bindings.
 */
#include "FakeKeyEvents.h"

std::optional<quint32> FakeKeyEvents::keyCodeForCharacter(const QString &character)
{
    const QString c = character.toLower();
    for (auto it = layout.cbegin(); it != layout.cend(); ++it) {
        // A borrowed key no longer types its layout character: with 54 bound to "x", the default
        // layout has no key for "c".
        if (!remapped.contains(it.key()) && it.value().toLower() == c)
            return it.key();
    }
    for (auto it = remapped.cbegin(); it != remapped.cend(); ++it) {
        if (it.value() == c)
            return it.key();
    }
    return std::nullopt;
}

std::optional<quint32> FakeKeyEvents::keyCodeForKeysym(quint32 keysym)
{
    const auto it = namedKeys.constFind(keysym);
    // Here first is the key code in the stored pair, not the keysym.
    return it == namedKeys.cend() ? std::nullopt : std::optional<quint32>(it->first);
}

std::optional<quint32> FakeKeyEvents::borrowKeyFor(const QString &character, quint32 positionCode)
{
    if (!canBorrow)
        return std::nullopt;
    remapped.insert(positionCode, character.toLower());
    return positionCode;
}

void FakeKeyEvents::restoreRemappedKeys()
{
    remapped.clear();
    ++restoreCalls;
}

void FakeKeyEvents::releaseUserModifiers()
{
    modifiersHeld = false;
    ++releaseCalls;
}

bool FakeKeyEvents::postKeyPress(quint32 keyCode, int modifiers)
{
    if (failPosts)
        return false;
    const Press p{keyCode, modifiers, characterFor(keyCode)};
    presses << p;
    // Runs after the press is stored, so the callback already finds it last in presses.
    if (onPress)
        onPress(p);
    return true;
}

QString FakeKeyEvents::characterFor(quint32 keyCode) const
{
    // Bindings win over named keys and the layout; a code found nowhere gives an empty string.
    if (remapped.contains(keyCode))
        return remapped.value(keyCode);
    for (const auto &[code, name] : namedKeys) {
        if (code == keyCode)
            return name;
    }
    return layout.value(keyCode);
}

QStringList FakeKeyEvents::chords() const
{
    QStringList out;
    for (const Press &p : presses) {
        QString s;
        if (p.modifiers & Control)
            s += QStringLiteral("ctrl+");
        if (p.modifiers & Shift)
            s += QStringLiteral("shift+");
        out << s + p.character;
    }
    return out;
}
