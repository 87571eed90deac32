#pragma once

#include "ai/Language.h"
#include "app/AppError.h"
#include "app/AppState.h"
#include "platform/CancelToken.h"
#include "platform/Clock.h"
#include "prompts/CustomShortcut.h"
#include "screenshot/ScreenshotService.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QObject>
#include <QCoro/QCoroTask>
#include <functional>

class AccessibilityService;
class AlertPresenter;
class Analytics;
class AppContextService;
class CustomShortcutServiceProtocol;
class DictationHandoff;
class HomeWindowHandoff;
class AIClientProtocol;
class HotkeyServiceProtocol;
class TokenStoreProtocol;
class LoadingIndicatorController;
class NotificationCenter;
class Preferences;
class ScreenCapturePermission;
class ScreenshotPromptWindowController;
class StyleService;
class SystemSound;
class TextToSpeechHandoff;
class ToastWindowController;
class ToDoExtractor;
class ToDoServiceProtocol;

// The one object every user action runs through: from the hot key (or menu item) to the answer
// pasted back, with the state that drives the tray icon and the floating indicator.
//
// A new text or screenshot action supersedes the one in flight: the old run's CancelToken fires
// (stopping its key presses, sleeps and network send) and its generation goes stale; a stale run
// ends silently after its next await: no state change, no write-back, no sound, no toast.
class AppViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int stateKind READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(QString stateMessage READ stateMessage NOTIFY stateChanged)
    // Views read the languages as lists of {id, name, flag} and change them by id.
    Q_PROPERTY(QVariantList selectedLanguages READ selectedLanguagesList NOTIFY selectedLanguagesChanged)
    Q_PROPERTY(Language translationTargetLanguage READ translationTargetLanguage NOTIFY translationTargetLanguageChanged)
public:
    // The six services the model is built with.
    struct Services {
        AIClientProtocol *aiClient = nullptr;
        AccessibilityService *accessibilityService = nullptr;
        HotkeyServiceProtocol *hotkeyService = nullptr;
        TokenStoreProtocol *tokenStore = nullptr;
        AppContextService *appContextService = nullptr;
        StyleService *styleService = nullptr;
    };
    // Everything else the model reaches.
    struct Environment {
        Preferences *defaults = nullptr;
        Clock *clock = nullptr;
        Analytics *analytics = nullptr;
        SystemSound *sound = nullptr;
        ToastWindowController *toasts = nullptr;
        LoadingIndicatorController *indicator = nullptr;
        CustomShortcutServiceProtocol *customShortcuts = nullptr;
        TextToSpeechHandoff *textToSpeech = nullptr;
        DictationHandoff *dictation = nullptr;
        NotificationCenter *notifications = nullptr;
        HomeWindowHandoff *homeWindow = nullptr; // set by the composition root (setHomeWindow)
        // Extract to-dos: the AI's extraction and the to-do list it stores into (both or neither).
        ToDoExtractor *todoExtractor = nullptr;
        ToDoServiceProtocol *todos = nullptr;
        // The screenshot action; without a capture service it only returns to idle.
        ScreenshotService *screenshots = nullptr;
        ScreenshotPromptWindowController *screenshotChat = nullptr;
        ScreenCapturePermission *screenCapture = nullptr;
        AlertPresenter *alerts = nullptr;
    };

    AppViewModel(Services services, Environment env, QObject *parent = nullptr);
    ~AppViewModel() override;
    // Built on first use from the installed platform and the shared services.
    static AppViewModel &shared();

    AppState state() const { return m_state; }
    int stateKind() const { return m_state.kind(); }
    QString stateMessage() const { return m_state.message(); }
    void setState(const AppState &newState);

    // The home window, for the flows that end there (extract to-dos opens Tasks); may stay null.
    void setHomeWindow(HomeWindowHandoff *homeWindow) { m_env.homeWindow = homeWindow; }
    HomeWindowHandoff *homeWindow() const { return m_env.homeWindow; }

    // Languages
    QList<Language> selectedLanguages() const { return m_selectedLanguages; }
    void setSelectedLanguages(const QList<Language> &languages);
    Language translationTargetLanguage() const { return m_translationTargetLanguage; }
    void setTranslationTargetLanguage(const Language &language);
    void toggleLanguage(const Language &language);
    QVariantList selectedLanguagesList() const;
    Q_INVOKABLE void toggleLanguageById(const QString &id);
    Q_INVOKABLE void setTranslationTargetById(const QString &id);
    QString selectedLanguagesPhrase() const;
    QList<Language> loadSelectedLanguages() const;
    Language loadTranslationTargetLanguage() const;
    bool isSoundEnabled() const;

    // Triggers: each returns at once; the flow runs as a task of its own.
    void handleTextImprovementShortcut();
    void handleTranslationShortcut();
    void handleEnhancementShortcut();
    void handleAskAIShortcut();
    void handleCustomShortcut(const CustomShortcut &shortcut);
    void handleScreenshotAIShortcut();
    void handleExtractTodosShortcut();
    void handleTextToSpeechShortcut();
    void handleSpeechToTextShortcut();

    void showError(const AppError &error);
    void scheduleAutoReset(Clock::Duration delay);

    // Clears the ten prompt slots and registers the prompts' hot keys again. Overlapping requests
    // are serialised: one run at a time, plus at most one rerun queued behind it. A key refused
    // now, and not by the run before, shows why in a toast.
    void requestCustomShortcutRegistration();
    QCoro::Task<void> registerCustomShortcutHotkeys();
    bool customShortcutRegistrationRunning() const { return m_customRunActive; }
    // The custom-prompt service the model runs prompts through (the tray menu lists its prompts).
    CustomShortcutServiceProtocol *customShortcutService() const { return m_env.customShortcuts; }

Q_SIGNALS:
    void stateChanged();
    void selectedLanguagesChanged();
    void translationTargetLanguageChanged();

private:
    struct Run {
        quint64 generation;
        CancelToken::Ptr token;
    };
    enum class TextAction { improve, enhance, translate };

    void saveSelectedLanguages();
    void saveTranslationTargetLanguage();
    void setupHotkeys();
    void setupNotificationObservers();
    void updateLoadingIndicator(const AppState &oldState, const AppState &newState);
    void cancelAutoReset();
    // detail: a sentence under the message, or none.
    void showToast(const QString &message, int type, const QString &detail = {});
    void playSound(const QString &name);

    Run beginAction(const QString &analyticsAction);
    bool isStale(const Run &run) const { return run.generation != m_generation; }
    bool endIfStale(const Run &run);
    // After an await: true when the run must stop, because it is stale or failed (the failure is shown).
    bool endAfterAwait(const Run &run, const std::optional<AppError> &failure);
    void finishWithSuccess(const QString &completionLine, const QString &toast, int toastType);
    // The end of a run whose answer was written back: the action's toast, or where it was only
    // put on the clipboard, the toast that says so.
    void finishWritten(const QString &completionLine, const QString &toast);

    QCoro::Task<void> runTextAction(TextAction action, Run run);
    QCoro::Task<void> askAI(Run run);
    QCoro::Task<void> executeCustomShortcut(CustomShortcut shortcut, Run run);
    QCoro::Task<void> extractTodos(Run run);
    // Screenshot AI: capture (overlay, or the permission alert), then the chat about the image.
    QCoro::Task<void> performScreenshotAI(Run run);
    void startScreenCapture(const Run &run, std::function<void(const ScreenshotResult &)> resume);
    QCoro::Task<void> handleCaptureResult(ScreenshotResult result, Run run);
    QCoro::Task<void> showScreenRecordingPermissionAlert();
    void showScreenshotPrompt(const ScreenshotCapture &capture, const Run &run);
    QCoro::Task<void> answerScreenshotQuestion(QString question, QByteArray png, quint64 conversation);
    // The state is the screenshot chat's to end: no other action started since, or all is idle.
    bool screenshotOwnsState() const;
    // The one language name sent with a question: the lowest name of the selection, else English.
    QString questionLanguage() const;
    QCoro::Task<void> runCustomShortcutRegistrations();
    QStringList customHotkeySignature() const;
    // The shared front of every text flow: trust check and capture. Empty optional = the run ended.
    QCoro::Task<std::optional<QString>> checkTrustAndCapture(Run run, bool pauseBeforeCapture);
    // Pastes the answer over the selection; false when the run ended (failed or superseded).
    QCoro::Task<bool> writeBack(Run run, QString answer);

    Services m_services;
    Environment m_env;
    AppState m_state;
    QList<Language> m_selectedLanguages;
    Language m_translationTargetLanguage;

    quint64 m_generation = 0;
    CancelToken::Ptr m_processingToken;
    Clock::TimerId m_autoResetTimer = 0;
    quint64 m_screenshotGeneration = 0;
    bool m_customRunActive = false;
    bool m_customRerunPending = false;
    bool m_customRunFetching = false;
    // Ids and hot keys of the prompts the slots were last registered from.
    QStringList m_registeredCustomSignature;
    QSet<QString> m_refusedCustomKeys;
};
