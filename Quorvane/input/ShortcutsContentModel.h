#pragma once

#include "HotkeyType.h"
#include "ShortcutCustomizationModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

class ShortcutSettingsProtocol;

// The Shortcuts page: the eight actions' cards, the customisation modal for the card being
// edited, and the alert of a refused save.
class ShortcutsContentModel : public QObject {
    Q_OBJECT
    // One map per card: title, subtitle, icon, caps, isSpeechToText.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(QString talkKeyLabel READ talkKeyLabel CONSTANT)
    Q_PROPERTY(bool showModal READ showModal WRITE setShowModal NOTIFY editingChanged)
    Q_PROPERTY(ShortcutCustomizationModel *editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
public:
    struct Card {
        HotkeyType slot;
        QString title, subtitle, icon;
    };
    static const QList<Card> &cardTable();
    // The card's title of a built-in action; empty for any other slot.
    static QString cardTitle(HotkeyType slot);

    // talkKeyLabel: the hold-to-talk key's name; empty when there is none.
    ShortcutsContentModel(ShortcutSettingsProtocol *settings, HotkeyService *grabs, HotKeys *keys,
                          const QString &talkKeyLabel, QObject *parent = nullptr);

    QVariantList cards() const;
    QString talkKeyLabel() const { return m_talkKeyLabel; }
    bool showModal() const { return m_showModal; }
    // Only closing has an effect: a card opens the modal.
    void setShowModal(bool show);
    // The modal's model; it stays after closing (the card fades out with it) until the next opening.
    ShortcutCustomizationModel *editing() const { return m_editing; }
    QString alertMessage() const { return m_alertMessage; }

    Q_INVOKABLE void editCard(int index);
    Q_INVOKABLE void resetToDefaults();
    Q_INVOKABLE void dismissAlert();

Q_SIGNALS:
    void cardsChanged();
    void editingChanged();
    void alertChanged();

private:
    void closeModal();

    ShortcutSettingsProtocol *m_settings;
    HotkeyService *m_grabs;
    HotKeys *m_keys;
    QString m_talkKeyLabel;
    QPointer<ShortcutCustomizationModel> m_editing;
    bool m_showModal = false;
    QString m_alertMessage;
};
