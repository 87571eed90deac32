#pragma once

#include "ai/Language.h"
#include "input/HotkeyType.h"
#include "input/KeyboardShortcut.h"

#include <QMap>
#include <QObject>
#include <memory>
#include <optional>

class AccessibilityService;
class AccessibilityTrust;
class DesktopOpener;
class HotkeyError;
class HotkeyServiceProtocol;
class LoginItem;
class MicrophoneAccess;
class Preferences;

// The language of the list whose id is exactly id (case-sensitive), or none.
std::optional<Language> findLanguageById(const QList<Language> &languages, const QString &id);

// The preferences behind the Settings, Shortcuts and Tasks pages. Not shared: each page makes its
// own when it is built, over the same user defaults and hot-key service, so a new one always
// starts from what the last one stored. It owns launch at login (stored, and applied to the
// system's login item).
class SettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool soundEnabled READ soundEnabled WRITE setSoundEnabled NOTIFY soundEnabledChanged)
    Q_PROPERTY(bool preserveFormattingEnabled READ preserveFormattingEnabled WRITE setPreserveFormattingEnabled
                   NOTIFY preserveFormattingEnabledChanged)
    Q_PROPERTY(KeyboardShortcut currentShortcut READ currentShortcut NOTIFY shortcutsChanged)
    Q_PROPERTY(KeyboardShortcut translationShortcut READ translationShortcut NOTIFY shortcutsChanged)
    Q_PROPERTY(KeyboardShortcut enhancementShortcut READ enhancementShortcut NOTIFY shortcutsChanged)
    Q_PROPERTY(KeyboardShortcut askAIShortcut READ askAIShortcut NOTIFY shortcutsChanged)
    Q_PROPERTY(KeyboardShortcut ttsShortcut READ ttsShortcut NOTIFY shortcutsChanged)
    Q_PROPERTY(KeyboardShortcut todoShortcut READ todoShortcut NOTIFY shortcutsChanged)
    Q_PROPERTY(KeyboardShortcut sttShortcut READ sttShortcut NOTIFY shortcutsChanged)
    Q_PROPERTY(KeyboardShortcut screenshotAIShortcut READ screenshotAIShortcut NOTIFY shortcutsChanged)
    Q_PROPERTY(Language translationTargetLanguage READ translationTargetLanguage WRITE setTranslationTargetLanguage
                   NOTIFY translationTargetLanguageChanged)
    Q_PROPERTY(bool showingAlert READ showingAlert WRITE setShowingAlert NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(bool alertIsError READ alertIsError NOTIFY alertChanged)
    Q_PROPERTY(QString pushToTalkKeyName READ pushToTalkKeyName CONSTANT)
    // What to do instead, once a permission's button found nothing that could grant it; empty until then.
    Q_PROPERTY(QString accessibilityHelp READ accessibilityHelp NOTIFY permissionHelpChanged)
    Q_PROPERTY(QString microphoneHelp READ microphoneHelp NOTIFY permissionHelpChanged)
public:
    struct Services {
        Preferences *defaults = nullptr;
        AccessibilityService *accessibilityService = nullptr;
        HotkeyServiceProtocol *hotkeyService = nullptr;
        AccessibilityTrust *accessibilityTrust = nullptr;
        LoginItem *loginItem = nullptr;
        MicrophoneAccess *microphone = nullptr;
        DesktopOpener *opener = nullptr;
    };

    explicit SettingsViewModel(Services services, QObject *parent = nullptr);

    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool on);
    bool soundEnabled() const { return m_soundEnabled; }
    void setSoundEnabled(bool on);
    bool preserveFormattingEnabled() const { return m_preserveFormattingEnabled; }
    void setPreserveFormattingEnabled(bool on);
    Language translationTargetLanguage() const { return m_translationTargetLanguage; }
    void setTranslationTargetLanguage(const Language &language);

    KeyboardShortcut shortcut(HotkeyType slot) const;
    KeyboardShortcut currentShortcut() const { return shortcut(HotkeyType::textImprovement); }
    KeyboardShortcut translationShortcut() const { return shortcut(HotkeyType::translation); }
    KeyboardShortcut enhancementShortcut() const { return shortcut(HotkeyType::textEnhancement); }
    KeyboardShortcut askAIShortcut() const { return shortcut(HotkeyType::askAI); }
    KeyboardShortcut ttsShortcut() const { return shortcut(HotkeyType::textToSpeech); }
    KeyboardShortcut todoShortcut() const { return shortcut(HotkeyType::extractTodos); }
    KeyboardShortcut sttShortcut() const { return shortcut(HotkeyType::speechToText); }
    KeyboardShortcut screenshotAIShortcut() const { return shortcut(HotkeyType::screenshotAI); }
    // Only what the binding shows; storing and registering is the update operations' work.
    void setShortcutField(HotkeyType slot, const KeyboardShortcut &shortcut);

    bool showingAlert() const { return m_showingAlert; }
    void setShowingAlert(bool showing);
    QString alertTitle() const { return m_alertTitle; }
    QString alertMessage() const { return m_alertMessage; }
    bool alertIsError() const { return m_alertIsError; }

    // Shows the stored values and stores none (the login item still follows the stored choice).
    void loadSettings();

    // Registers the new shortcut with the hot-key service first and stores it only when that works.
    void updateShortcut(HotkeyType slot, const KeyboardShortcut &shortcut);
    Q_INVOKABLE void updateCurrentShortcut(const KeyboardShortcut &s) { updateShortcut(HotkeyType::textImprovement, s); }
    Q_INVOKABLE void updateTranslationShortcut(const KeyboardShortcut &s) { updateShortcut(HotkeyType::translation, s); }
    Q_INVOKABLE void updateEnhancementShortcut(const KeyboardShortcut &s) { updateShortcut(HotkeyType::textEnhancement, s); }
    Q_INVOKABLE void updateAskAIShortcut(const KeyboardShortcut &s) { updateShortcut(HotkeyType::askAI, s); }
    Q_INVOKABLE void updateTTSShortcut(const KeyboardShortcut &s) { updateShortcut(HotkeyType::textToSpeech, s); }
    Q_INVOKABLE void updateTodoShortcut(const KeyboardShortcut &s) { updateShortcut(HotkeyType::extractTodos, s); }
    Q_INVOKABLE void updateSTTShortcut(const KeyboardShortcut &s) { updateShortcut(HotkeyType::speechToText, s); }
    Q_INVOKABLE void updateScreenshotAIShortcut(const KeyboardShortcut &s) { updateShortcut(HotkeyType::screenshotAI, s); }
    // False when any action was refused its default (the alert says why; it keeps its old key).
    Q_INVOKABLE bool resetShortcutsToDefaults();
    void showAlert(const QString &title, const QString &message, bool isError);
    // The alert's text for a refused update of slot.
    static QString refusalMessage(HotkeyType slot, const HotkeyError &error);

    // The Settings page's permission rows: asked afresh each time the page is built.
    Q_INVOKABLE bool accessibilityGranted() const;
    Q_INVOKABLE bool microphoneGranted() const;
    // Where nothing can be opened (or nothing opened would help), the row's help says what to do instead.
    Q_INVOKABLE void openAccessibilitySettings();
    Q_INVOKABLE void openMicrophoneSettings();
    QString accessibilityHelp() const { return m_accessibilityHelp; }
    QString microphoneHelp() const { return m_microphoneHelp; }

    // The key held for dictation ("pushToTalkKeyCode"), by name.
    QString pushToTalkKeyName() const;
    static QString keyNameForX11KeyCode(qint64 keyCode);

    // The eight built-in slots, in the order the pages list them.
    static const QList<HotkeyType> &builtInSlots();

Q_SIGNALS:
    void launchAtLoginChanged();
    void soundEnabledChanged();
    void preserveFormattingEnabledChanged();
    void shortcutsChanged();
    void translationTargetLanguageChanged();
    void alertChanged();
    void permissionHelpChanged();

private:
    // Applies the switch to the login item; a failure turns the switch back, stored only when store.
    void applyLaunchAtLogin(bool store);
    void setPermissionHelp(QString &help, const QString &text);
    // Shows, stores and logs a shortcut the hot-key service took.
    void applyShortcut(HotkeyType slot, const KeyboardShortcut &shortcut);

    Services m_services;
    bool m_launchAtLogin = false;
    bool m_soundEnabled = true;
    bool m_preserveFormattingEnabled = false;
    QMap<HotkeyType, KeyboardShortcut> m_shortcuts;
    Language m_translationTargetLanguage;
    bool m_showingAlert = false;
    QString m_alertTitle;
    QString m_alertMessage;
    bool m_alertIsError = false;
    QString m_accessibilityHelp;
    QString m_microphoneHelp;
    bool m_revertingLaunchAtLogin = false;
};

// A new model over the shared services and the installed platform.
std::unique_ptr<SettingsViewModel> makeSettingsViewModel();
