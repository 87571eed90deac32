#pragma once

#include "input/HotkeyType.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>

class HotkeyService;

// The label on a key cap: modifier names (any letter case) as their symbols, anything else as given.
QString keyCapSymbol(const QString &keyName);
// keyCapSymbol of each key name, in order.
QStringList keyCapSymbols(const QStringList &keyNames);

// The last onboarding step: the eight built-in actions with their default shortcuts. A fixed
// picture: what the user has saved since plays no part.
class ShortcutsStepModel : public QObject {
    Q_OBJECT
    // Cards as maps: title, description, icon, keys, alternativeKeys (caps already through keyCapSymbol).
    Q_PROPERTY(QVariantList leftCards READ leftCards CONSTANT)
    Q_PROPERTY(QVariantList rightCards READ rightCards CONSTANT)
public:
    struct Card {
        HotkeyType slot;
        QString title;
        QString description;
        QString icon;
        QStringList keys;
        QStringList alternativeKeys;
    };
    // A slot's default shortcut as the desktop names its keys ("Super", "G").
    using DefaultKeys = std::function<QStringList(HotkeyType)>;

    // Each slot's built-in default as the hot-key service labels it, one cap per "+"-part.
    static DefaultKeys defaultKeysOf(const HotkeyService *service);

    // Left column first, top to bottom. Dictate's second way is holding the push-to-talk key.
    static QList<Card> cards(const DefaultKeys &defaultKeys, const QString &talkKey);

    ShortcutsStepModel(const DefaultKeys &defaultKeys, const QString &talkKey, QObject *parent = nullptr);

    QVariantList leftCards() const { return m_left; }
    QVariantList rightCards() const { return m_right; }

private:
    QVariantList m_left;
    QVariantList m_right;
};
