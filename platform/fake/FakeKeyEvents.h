#pragma once

#include "platform/KeyEvents.h"

#include <QList>
#include <QMap>
#include <functional>

// Records presses; a test's stand-in application reacts to them through onPress.
class FakeKeyEvents : public KeyEvents {
public:
    struct Press {
        quint32 keyCode;
        int modifiers;
        QString character; // what the key types at the time of the press ("" when nothing)
    };

    std::optional<quint32> keyCodeForCharacter(const QString &character) override;
    std::optional<quint32> keyCodeForKeysym(quint32 keysym) override;
    std::optional<quint32> borrowKeyFor(const QString &character, quint32 positionCode) override;
    void restoreRemappedKeys() override;
    bool userModifiersHeld() override { return modifiersHeld; }
    void releaseUserModifiers() override;
    bool postKeyPress(quint32 keyCode, int modifiers) override;

    QString characterFor(quint32 keyCode) const;
    // "ctrl+c", "ctrl+shift+v": the presses as the application saw them.
    QStringList chords() const;

    // The active layout: what each key types. The default is a Latin layout with the usual codes.
    QMap<quint32, QString> layout{{38, QStringLiteral("a")}, {54, QStringLiteral("c")}, {55, QStringLiteral("v")},
                                  {61, QStringLiteral("/")}};
    // Keys that type nothing, by keysym, named as chords() shows them.
    QMap<quint32, std::pair<quint32, QString>> namedKeys{{0xff63, {118, QStringLiteral("insert")}},
                                                         {0xffff, {119, QStringLiteral("delete")}},
                                                         {0xff51, {113, QStringLiteral("left")}},
                                                         {0xff53, {114, QStringLiteral("right")}}};
    bool canBorrow = true; // the key in the letter's position can be bound to it
    QMap<quint32, QString> remapped;
    bool failPosts = false;
    bool modifiersHeld = false;
    int releaseCalls = 0;
    int restoreCalls = 0;
    QList<Press> presses;
    std::function<void(const Press &)> onPress;
};
