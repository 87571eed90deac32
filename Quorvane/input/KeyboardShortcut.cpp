/*
 * Turns a shortcut into JSON and back, into display symbols, and into a stored preference per
 * slot. Loading goes from the slot to its preference key, then to the stored bytes, then through
 * the decoder, and ends at the built-in default if a step yields nothing. Saving uses the same key
 * and the same JSON form. Slots without a preference key skip the store both ways.
 */
#include "KeyboardShortcut.h"

#include "platform/Platform.h"
#include "platform/Preferences.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// With a null argument the current platform's preferences are dereferenced unchecked, so they must
// exist before such a load or save.
Preferences &store(Preferences *defaults)
{
    return defaults ? *defaults : *Platform::current().preferences;
}

std::optional<quint32> unsigned32(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles. The range test must come before the cast, because converting
    // an out-of-range double to quint32 is undefined. 5.0 passes; 5.5, -1 and 4294967296 do not.
    if (d < 0 || d > 4294967295.0 || std::floor(d) != d)
        return std::nullopt;
    return quint32(d);
}

const QHash<quint32, QString> &keyNames()
{
    // Codes follow no alphabetical order, and 0 is a real key (A), so a zero code can't serve as a
    // mark for "no key".
    static const QHash<quint32, QString> names = {
        {0, "A"},        {11, "B"},      {8, "C"},       {2, "D"},       {14, "E"},      {3, "F"},
        {5, "G"},        {4, "H"},       {34, "I"},      {38, "J"},      {40, "K"},      {37, "L"},
        {46, "M"},       {45, "N"},      {31, "O"},      {35, "P"},      {12, "Q"},      {15, "R"},
        {1, "S"},        {17, "T"},      {32, "U"},      {9, "V"},       {13, "W"},      {7, "X"},
        {16, "Y"},       {6, "Z"},       {29, "0"},      {18, "1"},      {19, "2"},      {20, "3"},
        {21, "4"},       {23, "5"},      {22, "6"},      {26, "7"},      {28, "8"},      {25, "9"},
        {49, "Space"},   {36, "↩"},      {48, "⇥"},      {51, "⌫"},      {53, "⎋"},      {122, "F1"},
        {120, "F2"},     {99, "F3"},     {118, "F4"},    {96, "F5"},     {97, "F6"},     {98, "F7"},
        {100, "F8"},     {101, "F9"},    {109, "F10"},   {103, "F11"},   {111, "F12"},   {123, "←"},
        {124, "→"},      {126, "↑"},     {125, "↓"},
    };
    return names;
}

} // namespace

QByteArray KeyboardShortcut::toJson() const
{
    QJsonObject o;
    // QJsonValue has no unsigned constructor, so a bare quint32 would be ambiguous; qint64 holds
    // its whole range.
    o.insert(QStringLiteral("keyCode"), qint64(keyCode));
    o.insert(QStringLiteral("modifiers"), qint64(modifiers));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<KeyboardShortcut> KeyboardShortcut::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto code = unsigned32(o.value(QStringLiteral("keyCode")));
    const auto mods = unsigned32(o.value(QStringLiteral("modifiers")));
    // One bad member refuses the whole shortcut, so a stored key is never paired with a made-up
    // modifier mask.
    if (!code || !mods)
        return std::nullopt;
    return KeyboardShortcut{*code, *mods};
}

QString KeyboardShortcut::displayString() const
{
    QString s;
    if (modifiers & controlKey)
        s += QStringLiteral("⌃");
    if (modifiers & optionKey)
        s += QStringLiteral("⌥");
    if (modifiers & shiftKey)
        s += QStringLiteral("⇧");
    if (modifiers & cmdKey)
        s += QStringLiteral("⌘");
    // A key missing from the table adds nothing, which leaves the modifier symbols alone. {5,
    // controlKey} gives ⌃G.
    if (const auto name = keyName(keyCode))
        s += *name;
    return s;
}

std::optional<QString> KeyboardShortcut::keyName(quint32 code)
{
    const auto &names = keyNames();
    const auto it = names.constFind(code);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

QString KeyboardShortcut::defaultsKey(HotkeyType slot)
{
    switch (slot) {
    case HotkeyType::textImprovement: return QStringLiteral("customKeyboardShortcut");
    case HotkeyType::translation: return QStringLiteral("translationKeyboardShortcut");
    case HotkeyType::textEnhancement: return QStringLiteral("enhancementKeyboardShortcut");
    case HotkeyType::askAI: return QStringLiteral("askAIKeyboardShortcut");
    case HotkeyType::textToSpeech: return QStringLiteral("ttsKeyboardShortcut");
    case HotkeyType::extractTodos: return QStringLiteral("todoKeyboardShortcut");
    case HotkeyType::speechToText: return QStringLiteral("sttKeyboardShortcut");
    case HotkeyType::screenshotAI: return QStringLiteral("screenshotAIKeyboardShortcut");
    // The empty key is what makes load and save pass over the custom slots.
    default: return {};
    }
}

KeyboardShortcut KeyboardShortcut::defaultShortcut(HotkeyType slot)
{
    switch (slot) {
    case HotkeyType::textImprovement: return {5, controlKey};
    case HotkeyType::translation: return {17, controlKey};
    case HotkeyType::textEnhancement: return {15, controlKey};
    case HotkeyType::askAI: return {38, controlKey};
    case HotkeyType::textToSpeech: return {35, controlKey};
    case HotkeyType::extractTodos: return {37, controlKey};
    case HotkeyType::speechToText: return {2, controlKey};
    // The mask is 0x1000 | 0x100 = 0x1100, shown as ⌃⌘A.
    case HotkeyType::screenshotAI: return {0, controlKey | cmdKey};
    // All zeros equals the A key without modifiers, so callers can't tell this result from such a
    // shortcut.
    default: return {};
    }
}

KeyboardShortcut KeyboardShortcut::load(HotkeyType slot, Preferences *defaults)
{
    const QString key = defaultsKey(slot);
    if (key.isEmpty())
        return {};
    if (const auto data = store(defaults).dataValue(key)) {
        if (const auto decoded = fromJson(*data))
            return *decoded;
    }
    // Reached both when nothing is stored and when the stored bytes don't decode; those bytes stay
    // until the next save.
    return defaultShortcut(slot);
}

void KeyboardShortcut::save(HotkeyType slot, const KeyboardShortcut &shortcut, Preferences *defaults)
{
    const QString key = defaultsKey(slot);
    if (key.isEmpty())
        return;
    store(defaults).setData(key, shortcut.toJson());
}
