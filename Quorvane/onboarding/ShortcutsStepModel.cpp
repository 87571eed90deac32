/*
 * Builds the fixed list of shortcut cards and splits it into two columns of property maps. The
 * constructor asks cards() for the list, which calls the supplied key function once per slot, and
 * then stores the result. Neither the function nor a service behind it is kept, so later shortcut
 * changes don't reach a model that already exists.
 */
#include "ShortcutsStepModel.h"

#include "input/HotkeyService.h"
#include "input/KeyboardShortcut.h"
#include "ui/SystemSymbols.h"

#include <QVariantMap>

// The returned function holds the bare service pointer, so the service has to be alive whenever
// that function is called.
ShortcutsStepModel::DefaultKeys ShortcutsStepModel::defaultKeysOf(const HotkeyService *service)
{
    return [service](HotkeyType slot) { return service->labelParts(KeyboardShortcut::defaultShortcut(slot)); };
}

QList<ShortcutsStepModel::Card> ShortcutsStepModel::cards(const DefaultKeys &defaultKeys, const QString &talkKey)
{
    QList<Card> list{
        {HotkeyType::textImprovement, "Grammar", "Fix typos and errors", symbolName("text.badge.checkmark"), {}, {}},
        {HotkeyType::screenshotAI, "Screenshot AI", "Ask AI about your screen", symbolName("camera.viewfinder"), {}, {}},
        {HotkeyType::translation, "Translate", "To any language", symbolName("globe"), {}, {}},
        {HotkeyType::speechToText, "Dictate", "Hold to record voice", symbolName("mic.fill"), {}, {}},
        {HotkeyType::askAI, "Ask AI", "Generate content with AI", symbolName("sparkles"), {}, {}},
        {HotkeyType::textToSpeech, "Speech", "Hear text read aloud", symbolName("speaker.wave.2.fill"), {}, {}},
        {HotkeyType::extractTodos, "To-Dos", "Extract tasks from text", symbolName("checklist"), {}, {}},
        {HotkeyType::textEnhancement, "Enhance", "Polish your writing", symbolName("wand.and.stars"), {}, {}},
    };
    // An empty key function leaves the caps empty instead of being called, which would throw
    // std::bad_function_call. An empty talk key leaves Dictate without an alternative.
    for (Card &card : list) {
        card.keys = defaultKeys ? defaultKeys(card.slot) : QStringList();
        if (card.slot == HotkeyType::speechToText && !talkKey.isEmpty())
            card.alternativeKeys = {talkKey};
    }
    return list;
}

ShortcutsStepModel::ShortcutsStepModel(const DefaultKeys &defaultKeys, const QString &talkKey, QObject *parent)
    : QObject(parent)
{
    const QList<Card> all = cards(defaultKeys, talkKey);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Card &card = all.at(i);
        const QVariantMap map{{QStringLiteral("title"), card.title},
                              {QStringLiteral("description"), card.description},
                              {QStringLiteral("icon"), card.icon},
                              {QStringLiteral("keys"), card.keys},
                              {QStringLiteral("alternativeKeys"), card.alternativeKeys}};
        (i < 4 ? m_left : m_right).append(map);
    }
}
