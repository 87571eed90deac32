#pragma once

#include "input/HotkeyType.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>

class HotkeyService;

// The last onboarding step: the eight built-in actions with their default shortcuts. A fixed
// picture: what the user has saved since plays no part. Each cap shows its key by the name the
// rest of the app uses ("Super", "Ctrl"), never as a modifier symbol such as "⌃".
class ShortcutsStepModel : public QObject {
    Q_OBJECT
    // Cards as maps: title, description, icon, keys, alternativeKeys (one cap per entry).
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
