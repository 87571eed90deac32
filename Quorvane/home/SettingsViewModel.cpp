/*
 * Holds the values the settings pages show and carries each change to the preferences and the
 * system. Construction fills in defaults and then loads the stored values over them; after that
 * each setter stores its value and signals a change. Shortcuts take a longer way: the hotkey
 * service must accept a combination before it is shown and stored, and a refusal becomes an alert
 * instead. Launch at login is the one setting that can move back by itself, when the system
 * rejects it. The services are borrowed; defaults and hotkeyService are used without a null check,
 * while the others may be null.
 */
#include "SettingsViewModel.h"

#include "app/AppError.h"
#include "input/AccessibilityService.h"
#include "input/HotkeyService.h"
#include "platform/AccessibilityTrust.h"
#include "platform/DesktopOpener.h"
#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/MicrophoneAccess.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"
#include "speech/stt/MicrophonePermissionWindowController.h"

#include <algorithm>

namespace {
const QString kLaunchAtLogin = QStringLiteral("launchAtLogin");
const QString kSoundEnabled = QStringLiteral("soundEnabled");
const QString kPreserveFormatting = QStringLiteral("preserveFormattingEnabled");
const QString kTranslationTarget = QStringLiteral("translationTargetLanguage");

// The failure and success lines are used as printf formats with a single argument, so each must
// contain exactly one %s. The pointers refer to string literals and stay valid after the struct is
// gone.
struct SlotTexts {
    const char *alertMessage;
    const char *failureLine;
    const char *successLine;
};

SlotTexts textsFor(HotkeyType slot)
{
    switch (slot) {
    case HotkeyType::translation:
        return {"Failed to register translation shortcut. It may be in use by another app.",
                "Failed to update translation shortcut: %s", "Translation shortcut updated to %s"};
    case HotkeyType::textEnhancement:
        return {"Failed to register enhancement shortcut. It may be in use by another app.",
                "Failed to update enhancement shortcut: %s", "Enhancement shortcut updated to %s"};
    case HotkeyType::askAI:
        return {"Failed to register Ask AI shortcut. It may be in use by another app.",
                "Failed to update Ask AI shortcut: %s", "Ask AI shortcut updated to %s"};
    case HotkeyType::textToSpeech:
        return {"Failed to register TTS shortcut. It may be in use by another app.",
                "Failed to update TTS shortcut: %s", "TTS shortcut updated to %s"};
    case HotkeyType::extractTodos:
        return {"Failed to register To-Do shortcut. It may be in use by another app.",
                "Failed to update To-Do shortcut: %s", "To-Do shortcut updated to %s"};
    case HotkeyType::speechToText:
        return {"Failed to register STT shortcut. It may be in use by another app.",
                "Failed to update STT shortcut: %s", "STT shortcut updated to %s"};
    case HotkeyType::screenshotAI:
        return {"Failed to register Screenshot AI shortcut. It may be in use by another app.",
                "Failed to update Screenshot AI shortcut: %s", "Screenshot AI shortcut updated to %s"};
    // Text improvement, which is also a built-in slot, takes these general texts.
    default:
        return {"Failed to register shortcut. It may be in use by another app.", "Failed to update shortcut: %s",
                "Shortcut updated to %s"};
    }
}

// Shows a value (storing it is the caller's choice); observers hear only of a change.
template <typename T>
void showValue(SettingsViewModel *model, T &field, const T &value, void (SettingsViewModel::*changed)())
{
    if (field == value)
        return;
    // The field is written before the signal, so a handler that reads the property gets the new
    // value.
    field = value;
    Q_EMIT(model->*changed)();
}
} // namespace

std::optional<Language> findLanguageById(const QList<Language> &languages, const QString &id)
{
    for (const Language &l : languages) {
        if (l.id == id)
            return l;
    }
    return std::nullopt;
}

// The slots this model loads, saves and resets. Their order also decides which refusal the user
// sees after a reset.
const QList<HotkeyType> &SettingsViewModel::builtInSlots()
{
    static const QList<HotkeyType> builtIn{HotkeyType::textImprovement, HotkeyType::translation,
                                         HotkeyType::textEnhancement, HotkeyType::askAI,
                                         HotkeyType::textToSpeech,    HotkeyType::extractTodos,
                                         HotkeyType::speechToText,    HotkeyType::screenshotAI};
    return builtIn;
}

// The list of languages must not be empty, since its first entry is the starting value. The
// shortcuts start from their defaults, and loadSettings then replaces them with the stored ones.
SettingsViewModel::SettingsViewModel(Services services, QObject *parent)
    : QObject(parent), m_services(services), m_translationTargetLanguage(availableLanguages().first())
{
    for (HotkeyType slot : builtInSlots())
        m_shortcuts.insert(slot, KeyboardShortcut::defaultShortcut(slot));
    loadSettings();
}

// Shows the stored values and stores none: a value written by hand, even one of the wrong type,
// stays as it is until the user changes that setting.
void SettingsViewModel::loadSettings()
{
    Preferences *d = m_services.defaults;
    bool launch = d->boolValue(kLaunchAtLogin, false);
    // Building a page never switches launch at login on: a stored "on" whose login item is gone
    // (removed outside the app) follows the system.
    if (launch && m_services.loginItem && !m_services.loginItem->isRegistered())
        launch = false;
    showValue(this, m_launchAtLogin, launch, &SettingsViewModel::launchAtLoginChanged);
    // With false, nothing is written to the preferences. The system can still change: when the
    // setting is off or absent but the login item is registered, it is unregistered here. If that
    // fails, the switch shows on and the stored value stays.
    applyLaunchAtLogin(false);

    // Sound is on until the user turns it off, so an absent value reads as true, unlike the two
    // settings around it.
    showValue(this, m_soundEnabled, d->boolValue(kSoundEnabled).value_or(true),
              &SettingsViewModel::soundEnabledChanged);
    showValue(this, m_preserveFormattingEnabled, d->boolValue(kPreserveFormatting, false),
              &SettingsViewModel::preserveFormattingEnabledChanged);

    for (HotkeyType slot : builtInSlots())
        m_shortcuts[slot] = KeyboardShortcut::load(slot, d);
    // One signal covers all the slots, and it is sent even when none of them changed.
    Q_EMIT shortcutsChanged();

    // A missing or unknown id leaves the language as it is, which during construction means the
    // first available one.
    if (const auto id = d->stringValue(kTranslationTarget)) {
        if (const auto language = findLanguageById(availableLanguages(), *id))
            showValue(this, m_translationTargetLanguage, *language,
                      &SettingsViewModel::translationTargetLanguageChanged);
    }
}

void SettingsViewModel::setLaunchAtLogin(bool on)
{
    showValue(this, m_launchAtLogin, on, &SettingsViewModel::launchAtLoginChanged);
    m_services.defaults->setBool(kLaunchAtLogin, on);
    applyLaunchAtLogin(true);
}

// Makes the login item match m_launchAtLogin. store says whether a forced revert is also written
// to the preferences: true for the user's own change, false while loading.
void SettingsViewModel::applyLaunchAtLogin(bool store)
{
    LoginItem *item = m_services.loginItem;
    if (!item)
        return;
    const bool on = m_launchAtLogin;
    // Only a difference is applied: a new page over an unchanged choice touches nothing.
    if (item->isRegistered() == on)
        return;
    try {
        if (on) {
            item->registerApp();
            qCInfo(lcGeneral, "Registered for launch at login");
        } else {
            item->unregisterApp();
            qCInfo(lcGeneral, "Unregistered from launch at login");
        }
    } catch (const LocalizedError &e) {
        qCCritical(lcGeneral, "Failed to update launch at login: %s", logText(e.errorDescription()).constData());
        // Revert once: a login item that fails both ways must not flip the switch for ever.
        if (m_revertingLaunchAtLogin)
            return;
        m_revertingLaunchAtLogin = true;
        // The switch follows the system; only the user's own change is stored.
        showValue(this, m_launchAtLogin, !on, &SettingsViewModel::launchAtLoginChanged);
        if (store)
            m_services.defaults->setBool(kLaunchAtLogin, !on);
        // The second pass checks the reverted value. If registering failed, the switch is now off;
        // an item that is not registered already matches, and the call returns at once. If the
        // item still differs, one attempt is made the other way, and the flag stops a failure
        // there from reverting again.
        applyLaunchAtLogin(store);
        m_revertingLaunchAtLogin = false;
    }
}

void SettingsViewModel::setSoundEnabled(bool on)
{
    // Stored before it is announced, so a handler of the signal that reads the preferences finds
    // the new value.
    m_services.defaults->setBool(kSoundEnabled, on);
    showValue(this, m_soundEnabled, on, &SettingsViewModel::soundEnabledChanged);
}

void SettingsViewModel::setPreserveFormattingEnabled(bool on)
{
    m_services.defaults->setBool(kPreserveFormatting, on);
    showValue(this, m_preserveFormattingEnabled, on, &SettingsViewModel::preserveFormattingEnabledChanged);
}

void SettingsViewModel::setTranslationTargetLanguage(const Language &language)
{
    m_services.defaults->setString(kTranslationTarget, language.id);
    showValue(this, m_translationTargetLanguage, language, &SettingsViewModel::translationTargetLanguageChanged);
}

KeyboardShortcut SettingsViewModel::shortcut(HotkeyType slot) const
{
    // A slot outside the built-in ones has no entry and gets its default.
    return m_shortcuts.value(slot, KeyboardShortcut::defaultShortcut(slot));
}

void SettingsViewModel::setShortcutField(HotkeyType slot, const KeyboardShortcut &shortcut)
{
    m_shortcuts[slot] = shortcut;
    Q_EMIT shortcutsChanged();
}

void SettingsViewModel::setShowingAlert(bool showing)
{
    // Only shows or hides the alert; its title and message stay as the last showAlert left them.
    if (m_showingAlert == showing)
        return;
    m_showingAlert = showing;
    Q_EMIT alertChanged();
}

void SettingsViewModel::showAlert(const QString &title, const QString &message, bool isError)
{
    // All the fields are set before the single signal, so a view never pairs a new title with an
    // old message. The signal is sent for a repeated message too.
    m_alertTitle = title;
    m_alertMessage = message;
    m_alertIsError = isError;
    m_showingAlert = true;
    Q_EMIT alertChanged();
}

QString SettingsViewModel::refusalMessage(HotkeyType slot, const HotkeyError &error)
{
    // Our own action holding the combination is named; anything else is the system's refusal.
    if (error.heldBy())
        return error.errorDescription();
    return QString::fromUtf8(textsFor(slot).alertMessage);
}

// The common last step for an accepted shortcut. Call it only after the hotkey service has taken
// the combination, because it shows and stores without asking.
void SettingsViewModel::applyShortcut(HotkeyType slot, const KeyboardShortcut &shortcut)
{
    setShortcutField(slot, shortcut);
    KeyboardShortcut::save(slot, shortcut, m_services.defaults);
    qCInfo(lcHotkey, textsFor(slot).successLine, Log::publicText(shortcut.displayString()).constData());
}

void SettingsViewModel::updateShortcut(HotkeyType slot, const KeyboardShortcut &shortcut)
{
    try {
        // The service goes first and throws on a refusal. The early return then leaves both the
        // shown and the stored shortcut as they were, which SettingsShortcuts relies on to detect
        // a refusal.
        m_services.hotkeyService->updateShortcut(slot, shortcut);
    } catch (const HotkeyError &e) {
        showAlert(QStringLiteral("Error"), refusalMessage(slot, e), true);
        qCCritical(lcHotkey, textsFor(slot).failureLine, logText(e.errorDescription()).constData());
        return;
    }
    applyShortcut(slot, shortcut);
}

// Resets the slots together and accepts a partial result: slots that were taken get their default
// shown and stored, refused ones keep their old shortcut. Returns true only when none was refused.
bool SettingsViewModel::resetShortcutsToDefaults()
{
    QList<QPair<HotkeyType, KeyboardShortcut>> defaults;
    for (HotkeyType slot : builtInSlots())
        defaults << qMakePair(slot, KeyboardShortcut::defaultShortcut(slot));
    // One move for all eight, so a default another action still held a moment ago is free.
    const QList<QPair<HotkeyType, HotkeyError>> refused = m_services.hotkeyService->updateShortcuts(defaults);
    for (const auto &[slot, shortcut] : std::as_const(defaults)) {
        // slot is captured by an initializer because C++ before C++20 does not let a lambda
        // capture a structured binding directly.
        const auto it = std::find_if(refused.cbegin(), refused.cend(), [slot = slot](const auto &r) { return r.first == slot; });
        if (it == refused.cend())
            applyShortcut(slot, shortcut);
        else
            qCCritical(lcHotkey, textsFor(slot).failureLine, logText(it->second.errorDescription()).constData());
    }
    if (!refused.isEmpty()) {
        // Only one alert fits, so the first refused slot in built-in order is shown, whatever
        // order the service reported. With refusals for Ask AI and then translation, the alert is
        // about translation. The search relies on the service reporting only slots it was given;
        // otherwise first would be the end of the list.
        const auto first = std::find_if(defaults.cbegin(), defaults.cend(), [&](const auto &d) {
            return std::any_of(refused.cbegin(), refused.cend(), [&](const auto &r) { return r.first == d.first; });
        });
        const auto error = std::find_if(refused.cbegin(), refused.cend(), [&](const auto &r) { return r.first == first->first; });
        showAlert(QStringLiteral("Error"), refusalMessage(first->first, error->second), true);
    }
    qCInfo(lcHotkey, "All shortcuts reset to defaults");
    return refused.isEmpty();
}

bool SettingsViewModel::accessibilityGranted() const
{
    // Asked anew at each call, so a permission given while the page is open is seen at the next
    // read. Without the service the answer is no.
    return m_services.accessibilityTrust && m_services.accessibilityTrust->isProcessTrusted();
}

bool SettingsViewModel::microphoneGranted() const
{
    return m_services.microphone && m_services.microphone->isGranted();
}

// help is one of the model's two help texts. They share one signal, so a handler has to read both.
void SettingsViewModel::setPermissionHelp(QString &help, const QString &text)
{
    if (help == text)
        return;
    help = text;
    Q_EMIT permissionHelpChanged();
}

void SettingsViewModel::openAccessibilitySettings()
{
    // A session that cannot allow synthetic key presses at all has no setting that would: open nothing.
    const bool grantable = m_services.accessibilityTrust && m_services.accessibilityTrust->canBeTrusted();
    // Opening the settings clears an earlier help text; any missing link in this chain leads to
    // the help text instead.
    if (grantable && m_services.accessibilityService && m_services.accessibilityService->openAccessibilitySettings()) {
        setPermissionHelp(m_accessibilityHelp, {});
        return;
    }
    qCWarning(lcAccessibility, "No settings can allow synthetic key presses here; the Settings page now says what "
                               "is needed");
    setPermissionHelp(m_accessibilityHelp, AppError::accessibilityNotEnabledError().errorDescription());
}

void SettingsViewModel::openMicrophoneSettings()
{
    // Works like the accessibility case: the help text appears only when no settings program
    // opened, and a later success removes it.
    if (m_services.opener && m_services.opener->openSettings(DesktopOpener::SettingsPane::microphone)) {
        setPermissionHelp(m_microphoneHelp, {});
        return;
    }
    qCWarning(lcStt, "No sound settings program could be opened; the Settings page now says how to choose a "
                     "microphone by hand");
    setPermissionHelp(m_microphoneHelp, MicrophonePermissionWindowController::byHandHelp());
}

// Names the modifier and special keys listed here. 0 stands for no key and reads "Off"; a code not
// in the list keeps its number, so 200 reads "Key code 200".
QString SettingsViewModel::keyNameForX11KeyCode(qint64 keyCode)
{
    switch (keyCode) {
    case 0: return QStringLiteral("Off");
    case 37: return QStringLiteral("Left Ctrl");
    case 105: return QStringLiteral("Right Ctrl");
    case 50: return QStringLiteral("Left Shift");
    case 62: return QStringLiteral("Right Shift");
    case 64: return QStringLiteral("Left Alt");
    case 108: return QStringLiteral("Right Alt");
    case 133: return QStringLiteral("Left Super");
    case 134: return QStringLiteral("Right Super");
    case 135: return QStringLiteral("Menu");
    case 151: return QStringLiteral("Wake Up");
    default: return QStringLiteral("Key code %1").arg(keyCode);
    }
}

QString SettingsViewModel::pushToTalkKeyName() const
{
    // Without a stored code, 105 is used and the page shows "Right Ctrl".
    return keyNameForX11KeyCode(m_services.defaults->intValue(QStringLiteral("pushToTalkKeyCode"), 105));
}

// Connects a new model to the running application's services. The model owns none of them, and
// several models may share them, so a change made through one is stored but not signalled by the
// others.
std::unique_ptr<SettingsViewModel> makeSettingsViewModel()
{
    const Platform &p = Platform::current();
    SettingsViewModel::Services s;
    s.defaults = p.preferences;
    s.accessibilityService = &AccessibilityService::shared();
    s.hotkeyService = &HotkeyService::shared();
    s.accessibilityTrust = p.accessibilityTrust;
    s.loginItem = p.loginItem;
    s.microphone = p.microphone;
    s.opener = p.opener;
    return std::make_unique<SettingsViewModel>(s);
}
