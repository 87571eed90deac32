/*
 * Supplies the page's cards from one fixed table joined with the settings' present shortcuts, and
 * runs one edit at a time in a child model. editCard builds that child and opens the modal; its
 * save request goes to the settings, whose answer leads either to fresh cards or to an alert, and
 * its dismiss request closes the modal. No card's shortcut is cached here, so cardsChanged is what
 * makes the views read them again.
 */
#include "ShortcutsContentModel.h"

#include "ShortcutCaps.h"
#include "ShortcutSettings.h"

#include <QVariantMap>

// The order matters: cards() lists them in it, and editCard's index is a position in it.
const QList<ShortcutsContentModel::Card> &ShortcutsContentModel::cardTable()
{
    static const QList<Card> table = {
        {HotkeyType::askAI, QStringLiteral("Ask AI"), QStringLiteral("Generate AI response from prompt"), QStringLiteral("sparkles")},
        {HotkeyType::screenshotAI, QStringLiteral("Screenshot AI"), QStringLiteral("Ask AI about a screenshot"), QStringLiteral("camera.viewfinder")},
        {HotkeyType::textToSpeech, QStringLiteral("Text to Speech"), QStringLiteral("Read selected text aloud"), QStringLiteral("speaker.wave.2")},
        {HotkeyType::textImprovement, QStringLiteral("Improve Grammar"), QStringLiteral("Correct grammar and spelling"), QStringLiteral("text.cursor")},
        {HotkeyType::textEnhancement, QStringLiteral("Enhance Text"), QStringLiteral("Enhance clarity and flow"), QStringLiteral("wand.and.sparkles")},
        {HotkeyType::translation, QStringLiteral("Translate Text"), QStringLiteral("Translate to target language"), QStringLiteral("character.book.closed")},
        {HotkeyType::extractTodos, QStringLiteral("Extract To-Dos"), QStringLiteral("Turn selected text into a task"), QStringLiteral("checklist")},
        {HotkeyType::speechToText, QStringLiteral("Speech to Text"), QStringLiteral("Record voice and transcribe"), QStringLiteral("mic.fill")},
    };
    return table;
}

QString ShortcutsContentModel::cardTitle(HotkeyType slot)
{
    for (const Card &card : cardTable()) {
        if (card.slot == slot)
            return card.title;
    }
    return {};
}

ShortcutsContentModel::ShortcutsContentModel(ShortcutSettingsProtocol *settings, HotkeyService *grabs, HotKeys *keys,
                                             const QString &talkKeyLabel, QObject *parent)
    : QObject(parent), m_settings(settings), m_grabs(grabs), m_keys(keys), m_talkKeyLabel(talkKeyLabel)
{
}

QVariantList ShortcutsContentModel::cards() const
{
    QVariantList list;
    for (const Card &card : cardTable()) {
        list.append(QVariantMap{
            {QStringLiteral("title"), card.title},
            {QStringLiteral("subtitle"), card.subtitle},
            {QStringLiteral("icon"), card.icon},
            {QStringLiteral("caps"), shortcutKeyCaps(m_grabs, m_settings->shortcut(card.slot))},
            {QStringLiteral("isSpeechToText"), card.slot == HotkeyType::speechToText},
        });
    }
    return list;
}

void ShortcutsContentModel::setShowModal(bool show)
{
    if (!show)
        closeModal();
}

void ShortcutsContentModel::editCard(int index)
{
    // With eight cards the valid indexes are 0 to 7. An open modal also refuses, so an edit in
    // progress is not replaced under the user.
    if (index < 0 || index >= cardTable().size() || m_showModal)
        return;
    // The previous edit's model was kept after closing. Deleted only by the event loop, it
    // outlives the editingChanged below, when the views move to the new one.
    if (m_editing)
        m_editing->deleteLater();
    const Card card = cardTable().at(index);
    const ShortcutCustomizationModel::Action action{card.title, card.subtitle, card.icon,
                                                    m_settings->shortcut(card.slot),
                                                    KeyboardShortcut::defaultShortcut(card.slot)};
    m_editing = new ShortcutCustomizationModel(action, m_grabs, m_keys, this);
    // slot is captured by value because card is gone when a save arrives.
    connect(m_editing, &ShortcutCustomizationModel::saveRequested, this, [this, slot = card.slot](const KeyboardShortcut &s) {
        if (m_settings->updateShortcut(slot, s)) {
            Q_EMIT cardsChanged();
            return;
        }
        m_alertMessage = m_settings->alertMessage();
        Q_EMIT alertChanged();
    });
    connect(m_editing, &ShortcutCustomizationModel::dismissRequested, this, &ShortcutsContentModel::closeModal);
    m_showModal = true;
    Q_EMIT editingChanged();
}

void ShortcutsContentModel::closeModal()
{
    // Both setShowModal(false) and the child's dismissRequested lead here; whichever comes second
    // finds the modal closed and emits nothing.
    if (!m_showModal)
        return;
    // Ends any recording now, so the grabs come back before the page goes on.
    m_editing->stopRecording();
    m_showModal = false;
    Q_EMIT editingChanged();
}

void ShortcutsContentModel::resetToDefaults()
{
    const bool all = m_settings->resetShortcutsToDefaults();
    // Emitted even after a partial failure: some cards may have changed while others kept their
    // shortcut.
    Q_EMIT cardsChanged();
    if (!all) {
        m_alertMessage = m_settings->alertMessage();
        Q_EMIT alertChanged();
    }
}

void ShortcutsContentModel::dismissAlert()
{
    // An empty message means no alert, so a second dismissal emits nothing.
    if (m_alertMessage.isEmpty())
        return;
    m_alertMessage.clear();
    Q_EMIT alertChanged();
}
