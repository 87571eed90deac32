/*
 * Turns hot key presses into asynchronous flows and shows their progress as state changes, sounds
 * and toasts. beginAction outdates the action in flight and hands the new flow a Run, a generation
 * number with a cancel token. A text flow then goes through checkTrustAndCapture, a service call,
 * writeBack and a finish that returns to idle after a delay. After an await, a flow first checks
 * that the model still exists, then that its run is current, before it touches the shared state.
 * The screenshot chat outlives its run, so it uses the generation in another way, through
 * screenshotOwnsState.
 */
#include "AppViewModel.h"

#include "ActionHandoffs.h"
#include "HomeWindowHandoff.h"
#include "account/AccountService.h"
#include "account/TokenStore.h"
#include "platform/Platform.h"
#include "prompts/CustomShortcutService.h"
#include "ai/AIClient.h"
#include "ai/AppContextService.h"
#include "ai/StyleService.h"
#include "app/LoadingIndicatorController.h"
#include "ui/ToastWindowController.h"
#include "input/AccessibilityService.h"
#include "input/HotkeyService.h"
#include "input/KeyboardShortcut.h"
#include "platform/Analytics.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/SystemSound.h"
#include "prompts/CustomShortcutServiceProtocol.h"
#include "todos/ToDoExtractor.h"
#include "todos/ToDoService.h"
#include "platform/AlertPresenter.h"
#include "platform/ScreenCapturePermission.h"
#include "screenshot/ScreenshotPromptWindowController.h"

#include <QPointer>
#include <coroutine>
#include <algorithm>

using namespace std::chrono_literals;

namespace {

const QString kSelectedLanguages = QStringLiteral("selectedLanguages");
const QString kTranslationTarget = QStringLiteral("translationTargetLanguage");
const QString kSoundEnabled = QStringLiteral("soundEnabled");
const QString kPreserveFormatting = QStringLiteral("preserveFormattingEnabled");

// Set by shared() alone. A model built directly with its own Services does not appear here, which
// is why the destructor compares before clearing.
AppViewModel *g_shared = nullptr;

// The fallback language is whatever stands first in availableLanguages(), so that list must not be
// empty and reordering it changes the default.
Language english()
{
    return availableLanguages().first();
}

QString errorText(const std::exception &e)
{
    return errorDescriptionOf(e);
}

// The reason for the log: printed as it is, but for any words from outside (LocalizedError).
QByteArray reasonForLog(const std::exception &e)
{
    return logDescriptionOf(e);
}

// The prompt whose slot holds the combination a registration was refused, or "" when the holder is
// not one of these prompts.
QString promptHolding(const std::exception &e, const QList<CustomShortcut> &prompts)
{
    // Errors of another type, and refusals that name no holder, give an empty name; the caller
    // then shows the error's own text instead.
    const auto *refusal = dynamic_cast<const HotkeyError *>(&e);
    if (!refusal || !refusal->heldBy())
        return {};
    // Custom slots are numbered in a row and slot i belongs to prompt i, so the distance from slot
    // 0 is the list index: a holder in custom slot 3 gives 3 and the name of the fourth prompt. A
    // holder numbered below the custom slots gives a negative index, which the range test turns
    // into an empty name.
    const qint64 index = qint64(Hotkey::rawValue(*refusal->heldBy())) - Hotkey::rawValue(Hotkey::customSlot(0));
    return index >= 0 && index < prompts.size() ? prompts.at(index).name : QString();
}

// Carries two wordings of one failure: the text for the user and the one for the log, which can
// differ where the message holds words from outside.
AppError unknownFailure(const std::exception &e)
{
    return AppError::unknownError(errorText(e), QString::fromUtf8(reasonForLog(e)));
}

// What an AI operation's failure shows: its own error when the client detected it.
AppError aiFailure(const std::exception &e)
{
    // Keeping the typed error lets a reader of the AppError get it back through aiClientError();
    // anything else is reduced to its message.
    if (const auto *clientError = dynamic_cast<const AIClientError *>(&e))
        return AppError::api(*clientError);
    return unknownFailure(e);
}

} // namespace

// Dereferences defaults and hotkeyService without a test, and clock as soon as a registration
// error is shown, so these must be set. Dictation, notifications, sound, toasts, indicator and the
// prompt service may be null.
AppViewModel::AppViewModel(Services services, Environment env, QObject *parent)
    : QObject(parent), m_services(services), m_env(env), m_translationTargetLanguage(english())
{
    // Read only: a stored value, even one it cannot use, stays as written until the user changes it.
    m_selectedLanguages = loadSelectedLanguages();
    m_translationTargetLanguage = loadTranslationTargetLanguage();
    qCInfo(lcGeneral, "AppViewModel initialized");
    // Runs before the observers are installed. If the prompt list is empty, the first registration
    // run may already be waiting for a fetch when the next lines execute; m_customRunFetching
    // tells the fetch observer about that.
    setupHotkeys();
    if (m_env.dictation) {
        m_env.dictation->start();
        qCInfo(lcGeneral, "STT Fn key monitoring initialized");
    }
    setupNotificationObservers();
}

AppViewModel::~AppViewModel()
{
    // Flows still suspended end silently when their token fires.
    ++m_generation;
    // QPointer guards still see this object here, because QObject clears them in its own
    // destructor, which runs later. A flow resumed by cancel() therefore passes its self check,
    // and it is the raised generation that stops it from using members.
    if (m_processingToken)
        m_processingToken->cancel();
    cancelAutoReset();
    if (g_shared == this)
        g_shared = nullptr;
    qCInfo(lcGeneral, "AppViewModel deallocated");
}

AppViewModel &AppViewModel::shared()
{
    // Builds the model on the first call. The client, the extractor and the two handoffs are
    // function statics, so the raw pointers stored in Services and Environment stay valid after
    // this block ends.
    if (!g_shared) {
        const Platform &p = Platform::current();
        // Borrows the session owner's token; a 401 asks it for a refresh grant.
        static std::unique_ptr<AIClient> aiClient = AIClient::makeSharedClient(&AccountService::shared());
        static ReadAloudHandoff readAloud;
        static SpeechToTextHandoff speechToText;
        Services s{aiClient.get(), &AccessibilityService::shared(), &HotkeyService::shared(), &TokenStore::shared(),
                   &AppContextService::shared(), &StyleService::shared()};
        Environment e;
        e.defaults = p.preferences;
        e.clock = p.clock;
        e.analytics = p.analytics;
        e.sound = p.systemSound;
        e.toasts = &ToastWindowController::shared();
        e.indicator = &LoadingIndicatorController::shared();
        e.customShortcuts = &CustomShortcutService::shared();
        e.textToSpeech = &readAloud;
        e.dictation = &speechToText;
        e.notifications = &NotificationCenter::shared();
        static FreshClientToDoExtractor todoExtractor(&TokenStore::shared(), &AccountService::shared());
        e.todoExtractor = &todoExtractor;
        e.todos = &ToDoService::shared();
        e.screenshots = &ScreenshotService::shared();
        e.screenshotChat = &ScreenshotPromptWindowController::shared();
        // Passes a callback rather than a rectangle, so the player's frame is read at the moment
        // the chat asks for it. The lambda needs no capture because readAloud is a static.
        e.screenshotChat->setKeepClear([] { return readAloud.playerFrame(); });
        e.screenCapture = p.screenCapture;
        e.alerts = p.alerts;
        g_shared = new AppViewModel(s, e); // lives for the whole process
    }
    return *g_shared;
}

// --- State -------------------------------------------------------------------------------------

void AppViewModel::setState(const AppState &newState)
{
    // The old state is kept because the indicator depends on the transition, not just on the new
    // state. Nothing compares the two, so setting an equal state still emits stateChanged, and
    // listeners hear of the change before the indicator does.
    const AppState old = m_state;
    m_state = newState;
    Q_EMIT stateChanged();
    updateLoadingIndicator(old, newState);
}

// Maps a transition to one indicator call: the two opening states show it, the working states
// update it, and success and error put it in its final form. Idle hides it only when coming from
// another state, and screenshotCapturing leaves it as it is.
void AppViewModel::updateLoadingIndicator(const AppState &oldState, const AppState &newState)
{
    LoadingIndicatorController *indicator = m_env.indicator;
    if (!indicator)
        return;
    switch (newState.kind()) {
    case AppState::idle:
        if (oldState.kind() != AppState::idle)
            indicator->hide();
        break;
    case AppState::checkingPermissions:
    case AppState::readingText:
        indicator->show(newState);
        break;
    case AppState::fixingGrammar:
    case AppState::enhancingText:
    case AppState::translating:
    case AppState::askAIProcessing:
    case AppState::customShortcutProcessing:
    case AppState::writingText:
        indicator->update(newState);
        break;
    case AppState::screenshotCapturing:
        break;
    case AppState::success:
    case AppState::error:
        indicator->showFinalState(newState);
        break;
    }
}

// Sends one error to three places in different wording: the state gets the full description, the
// log its own description, and the toast a title with a detail. The error state then lasts five
// seconds unless a new action or another scheduled reset replaces the timer.
void AppViewModel::showError(const AppError &error)
{
    const QString message = error.errorDescription();
    qCCritical(lcGeneral, "Error: %s", error.logDescription().toUtf8().constData());
    setState(AppState::makeError(message));
    playSound(QStringLiteral("Basso"));
    // The title says what kind of failure; the sentence under it, what happened and what to do.
    showToast(error.toastTitle(), int(ToastType::error), error.toastDetail());
    scheduleAutoReset(5000ms);
}

void AppViewModel::scheduleAutoReset(Clock::Duration delay)
{
    // Dropping the earlier timer first keeps at most one reset pending. Otherwise a timer left
    // from an earlier result could cut the new one short.
    cancelAutoReset();
    m_autoResetTimer = m_env.clock->schedule(delay, this, [this] {
        // Zero means that no timer is pending. It is cleared before setState, so a listener that
        // starts a new action from the signal does not try to cancel a timer that has already
        // fired.
        m_autoResetTimer = 0;
        setState(AppState::idle);
    });
}

void AppViewModel::cancelAutoReset()
{
    if (m_autoResetTimer) {
        m_env.clock->cancel(m_autoResetTimer);
        m_autoResetTimer = 0;
    }
}

void AppViewModel::showToast(const QString &message, int type, const QString &detail)
{
    if (m_env.toasts)
        m_env.toasts->show(message, ToastType(type), detail);
}

void AppViewModel::playSound(const QString &name)
{
    if (m_env.sound && isSoundEnabled())
        m_env.sound->play(name);
}

// --- Preferences -------------------------------------------------------------------------------

QList<Language> AppViewModel::loadSelectedLanguages() const
{
    // A missing value and a stored empty list mean different things: the first gives English, the
    // second stays empty and later reads as "any language". Repeated entries are dropped and the
    // first one keeps its place.
    const std::optional<QStringList> ids = m_env.defaults->stringArray(kSelectedLanguages);
    if (!ids)
        return {english()};
    QList<Language> out;
    for (const Language &l : Languages::fromIds(*ids)) {
        if (!out.contains(l))
            out << l;
    }
    return out;
}

QVariantList AppViewModel::selectedLanguagesList() const
{
    QVariantList list;
    for (const Language &l : m_selectedLanguages)
        list << QVariant::fromValue(l);
    return list;
}

void AppViewModel::toggleLanguageById(const QString &id)
{
    // An id that is not in the language table is ignored, with no signal and no write.
    if (const auto l = Languages::find(id))
        toggleLanguage(*l);
}

void AppViewModel::setTranslationTargetById(const QString &id)
{
    if (const auto l = Languages::find(id))
        setTranslationTargetLanguage(*l);
}

Language AppViewModel::loadTranslationTargetLanguage() const
{
    // A missing id and one that is not recognised both fall back to English. The stored text is
    // not corrected here. runTextAction calls this again for each translation, so the preference
    // decides the target at that moment.
    const std::optional<QString> id = m_env.defaults->stringValue(kTranslationTarget);
    if (id) {
        if (const auto l = Languages::find(*id))
            return *l;
    }
    return english();
}

void AppViewModel::setSelectedLanguages(const QList<Language> &languages)
{
    // Removes repeats but keeps the order: A, B, A becomes A, B. The member and the preference are
    // both updated before the signal, so a listener that reads either one sees the new list.
    QList<Language> unique;
    for (const Language &l : languages) {
        if (!unique.contains(l))
            unique << l;
    }
    m_selectedLanguages = unique;
    saveSelectedLanguages();
    Q_EMIT selectedLanguagesChanged();
}

void AppViewModel::setTranslationTargetLanguage(const Language &language)
{
    m_translationTargetLanguage = language;
    saveTranslationTargetLanguage();
    Q_EMIT translationTargetLanguageChanged();
}

void AppViewModel::saveSelectedLanguages()
{
    QStringList ids;
    for (const Language &l : m_selectedLanguages)
        ids << l.id;
    m_env.defaults->setStringArray(kSelectedLanguages, ids);
}

void AppViewModel::saveTranslationTargetLanguage()
{
    m_env.defaults->setString(kTranslationTarget, m_translationTargetLanguage.id);
}

void AppViewModel::toggleLanguage(const Language &language)
{
    // Works on a copy and leaves storing, saving and signalling to setSelectedLanguages. Switching
    // off the last language is allowed: it saves an empty list, which the next start loads as
    // empty and not as English.
    QList<Language> next = m_selectedLanguages;
    if (next.contains(language))
        next.removeAll(language);
    else
        next << language;
    setSelectedLanguages(next);
}

QString AppViewModel::selectedLanguagesPhrase() const
{
    // Builds the wording that goes into the AI requests. No selection gives "any language", one
    // gives its name, and French, English, German gives "English, French or German": sorted first,
    // then the last name is taken off and joined with "or".
    if (m_selectedLanguages.isEmpty())
        return QStringLiteral("any language");
    QStringList names;
    for (const Language &l : m_selectedLanguages)
        names << l.name;
    // Plain code-point order, no locale rules.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    if (names.size() == 1)
        return names.first();
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

bool AppViewModel::isSoundEnabled() const
{
    // Sound counts as on when the preference was never written. playSound asks this at each call,
    // so a change applies from the next sound.
    return m_env.defaults->boolValue(kSoundEnabled, true);
}

// --- Hot keys ----------------------------------------------------------------------------------

void AppViewModel::setupHotkeys()
{
    // One built-in hot key: its slot, where its combination is loaded from, what it starts and its
    // two log lines. The failed text is used as a format string, so it must contain exactly one
    // %s.
    struct Row {
        HotkeyType slot;
        KeyboardShortcut (*load)(Preferences *);
        void (AppViewModel::*trigger)();
        const char *registered;
        const char *failed;
    };
    const Row rows[] = {
        {HotkeyType::textImprovement, &KeyboardShortcut::loadCurrentShortcut, &AppViewModel::handleTextImprovementShortcut,
         "Text improvement hotkey registered in AppViewModel", "Failed to register text improvement hotkey: %s"},
        {HotkeyType::translation, &KeyboardShortcut::loadTranslationShortcut, &AppViewModel::handleTranslationShortcut,
         "Translation hotkey registered in AppViewModel", "Failed to register translation hotkey: %s"},
        {HotkeyType::textEnhancement, &KeyboardShortcut::loadEnhancementShortcut,
         &AppViewModel::handleEnhancementShortcut, "Enhancement hotkey registered in AppViewModel",
         "Failed to register enhancement hotkey: %s"},
        {HotkeyType::askAI, &KeyboardShortcut::loadAskAIShortcut, &AppViewModel::handleAskAIShortcut,
         "Ask AI hotkey registered in AppViewModel", "Failed to register Ask AI hotkey: %s"},
        {HotkeyType::textToSpeech, &KeyboardShortcut::loadTTSShortcut, &AppViewModel::handleTextToSpeechShortcut,
         "TTS hotkey registered in AppViewModel", "Failed to register TTS hotkey: %s"},
        {HotkeyType::extractTodos, &KeyboardShortcut::loadTodoShortcut, &AppViewModel::handleExtractTodosShortcut,
         "Extract To-Dos hotkey registered in AppViewModel", "Failed to register Extract To-Dos hotkey: %s"},
        {HotkeyType::speechToText, &KeyboardShortcut::loadSTTShortcut, &AppViewModel::handleSpeechToTextShortcut,
         "Speech-to-Text hotkey registered in AppViewModel", "Failed to register Speech-to-Text hotkey: %s"},
        {HotkeyType::screenshotAI, &KeyboardShortcut::loadScreenshotAIShortcut,
         &AppViewModel::handleScreenshotAIShortcut, "Screenshot AI hotkey registered in AppViewModel",
         "Failed to register Screenshot AI hotkey: %s"},
    };
    // A hot key lost to a keyboard change would otherwise stop working without a word: one toast
    // per change, whatever the number of slots it took.
    QPointer<AppViewModel> model(this);
    // The service may call this after the model is gone, hence the guarded pointer. The list of
    // lost slots is not used, which is what keeps it to one toast per change.
    m_services.hotkeyService->setLostHandler([model](const QList<HotkeyType> &, const HotkeyError &error) {
        if (model)
            model->showToast(error.errorDescription(), int(ToastType::error));
    });
    // Only a failure of the first row, text improvement, becomes a visible error; the later rows
    // are just logged. Reordering the table would therefore change which failure the user sees.
    bool first = true;
    for (const Row &row : rows) {
        QPointer<AppViewModel> self(this);
        auto trigger = row.trigger;
        try {
            // The try block sits inside the loop, so one refused combination does not keep the
            // remaining slots from being registered.
            m_services.hotkeyService->registerHotkey(row.slot, row.load(m_env.defaults), [self, trigger] {
                if (self)
                    (self.data()->*trigger)();
            });
            qCInfo(lcHotkey, "%s", row.registered);
        } catch (const HotkeyError &e) {
            qCCritical(lcHotkey, row.failed, e.logDescription().toUtf8().constData());
            if (first)
                showError(AppError::hotkey(e));
        } catch (const std::exception &e) {
            qCCritical(lcHotkey, row.failed, reasonForLog(e).constData());
            if (first)
                showError(unknownFailure(e));
        }
        first = false;
    }
    // Comes after the built-in slots, so at start a combination wanted by both a built-in action
    // and a prompt is taken by the built-in one, and the prompt is the one refused.
    requestCustomShortcutRegistration();
}

void AppViewModel::setupNotificationObservers()
{
    if (!m_env.notifications)
        return;
    // An explicit change notification starts a registration without comparing signatures, unlike
    // the fetch observer below.
    m_env.notifications->observe(QStringLiteral("customShortcutsDidChange"), this,
                                 [this](const QVariantMap &) { requestCustomShortcutRegistration(); });
    // Hot keys follow the signed-in user: a fetch after a sign-in or a restore brings another list,
    // and no notification comes with it.
    if (m_env.customShortcuts) {
        // Two cases need no new run. While a run is waiting for its own fetch, it will read the
        // fresh list by itself. When the signature equals the registered one, the fetch brought
        // nothing that affects the hot keys.
        m_env.customShortcuts->observeFetches(this, [this] {
            if (!m_customRunFetching && customHotkeySignature() != m_registeredCustomSignature)
                requestCustomShortcutRegistration();
        });
    }
}

// Describes what the ten custom slots depend on: the ids in list order, with key code and
// modifiers where a prompt has a hot key. Order counts, because slot i belongs to prompt i:
// swapping the first two prompts gives a different signature and so a new registration.
QStringList AppViewModel::customHotkeySignature() const
{
    QStringList signature;
    if (!m_env.customShortcuts)
        return signature;
    for (const CustomShortcut &prompt : m_env.customShortcuts->shortcuts().mid(0, 10)) {
        signature << (prompt.hasHotkey() ? QStringLiteral("%1 %2 %3").arg(prompt.id.toString()).arg(*prompt.keyCode)
                                               .arg(prompt.keyModifiers.value_or(0))
                                         : prompt.id.toString());
    }
    return signature;
}

void AppViewModel::requestCustomShortcutRegistration()
{
    // Runs must not overlap, since each one frees and refills the same slots. Requests that arrive
    // during a run set one flag, so three of them still lead to a single further run.
    if (m_customRunActive) {
        m_customRerunPending = true;
        return;
    }
    runCustomShortcutRegistrations();
}

QCoro::Task<void> AppViewModel::runCustomShortcutRegistrations()
{
    QPointer<AppViewModel> self(this);
    m_customRunActive = true;
    do {
        // Cleared before the await, not after it: a request that arrives while the registration is
        // suspended sets the flag again and is picked up by the loop condition. The self check has
        // to come before that condition, which reads a member.
        m_customRerunPending = false;
        co_await registerCustomShortcutHotkeys();
        if (!self)
            co_return;
    } while (m_customRerunPending);
    m_customRunActive = false;
}

QCoro::Task<void> AppViewModel::registerCustomShortcutHotkeys()
{
    QPointer<AppViewModel> self(this);
    HotkeyServiceProtocol *hotkeys = m_services.hotkeyService;
    // Frees the ten slots before anything is registered. Prompts that swapped combinations would
    // otherwise be refused because of each other's old registration, and a deleted prompt would
    // keep its hot key.
    for (int i = 0; i < 10; ++i) {
        const HotkeyType slot = Hotkey::customSlot(i);
        if (hotkeys->isRegistered(slot))
            hotkeys->unregisterHotkey(slot);
    }
    CustomShortcutServiceProtocol *prompts = m_env.customShortcuts;
    if (!prompts)
        co_return;
    if (prompts->shortcuts().isEmpty()) {
        // The flag spans the fetch so that the fetch observer does not ask for a second run over
        // the list this run is about to read. The custom slots stay empty until the fetch returns.
        m_customRunFetching = true;
        co_await prompts->fetchShortcuts();
        if (!self)
            co_return;
        m_customRunFetching = false;
    }
    // Taken after the fetch, so it describes the list registered below. It includes prompts whose
    // combination gets refused, so a later fetch of the same list does not try them again.
    m_registeredCustomSignature = customHotkeySignature();
    QSet<QString> refused;

    const QList<CustomShortcut> list = prompts->shortcuts().mid(0, 10);
    for (int i = 0; i < list.size(); ++i) {
        // A copy, because the handler below holds it by value and can fire long after the list has
        // changed.
        const CustomShortcut prompt = list.at(i);
        // A prompt without a key is skipped but its slot number is not reused: if prompt 1 has no
        // key, prompt 2 still goes to slot 2. promptHolding relies on this match between slot and
        // index.
        if (!prompt.keyCode || *prompt.keyCode == 0)
            continue;
        const KeyboardShortcut shortcut{*prompt.keyCode, prompt.keyModifiers.value_or(0)};
        try {
            hotkeys->registerHotkey(Hotkey::customSlot(i), shortcut, [self, prompt] {
                if (self)
                    self->handleCustomShortcut(prompt);
            });
            qCInfo(lcHotkey, "Custom shortcut '%s' registered: %s", logText(prompt.name).constData(),
                   logText(shortcut.displayString()).constData());
        } catch (const std::exception &e) {
            // If prompts 0 and 3 ask for the same combination, 0 gets it, the registration of 3
            // throws with slot 0 as holder, and the message names prompt 0. The log line is built
            // separately, so that the holder's name goes through logText.
            const QString holder = promptHolding(e, list);
            const QString reason =
                holder.isEmpty() ? errorText(e) : QStringLiteral("This shortcut is already used by %1.").arg(holder);
            const QByteArray logReason =
                holder.isEmpty() ? reasonForLog(e) : "This shortcut is already used by " + logText(holder) + '.';
            qCCritical(lcHotkey, "Failed to register custom shortcut '%s': %s", logText(prompt.name).constData(),
                       logReason.constData());
            // Once per refused combination, whether the user just saved it or it came with the
            // account's prompts: not again for each later change of another prompt.
            const QString key = QStringLiteral("%1 %2 %3").arg(prompt.id.toString()).arg(shortcut.keyCode).arg(shortcut.modifiers);
            // Refusals are collected in a new set that replaces the old one at the end. A
            // combination that registers in between drops out, so if it is refused again later the
            // user is told again.
            refused.insert(key);
            if (!m_refusedCustomKeys.contains(key))
                showToast(QStringLiteral("Hotkey error"), int(ToastType::error),
                          QStringLiteral("\u201C%1\u201D: %2").arg(prompt.name, reason));
        }
    }
    m_refusedCustomKeys = refused;
}

// --- Triggers ----------------------------------------------------------------------------------

AppViewModel::Run AppViewModel::beginAction(const QString &analyticsAction)
{
    // Counted before anything can fail: the event says that the action was triggered, not that it
    // succeeded.
    if (m_env.analytics)
        m_env.analytics->capture(QStringLiteral("shortcut_triggered"), {{QStringLiteral("action"), analyticsAction}});
    // Bump first: cancelling resumes the old run synchronously, and it must already see itself stale.
    ++m_generation;
    if (m_processingToken)
        m_processingToken->cancel();
    // A reset still pending from the previous result would otherwise fire in the middle of the new
    // action and set its state to idle.
    cancelAutoReset();
    m_processingToken = CancelToken::create();
    // The flow keeps its own copy. If this run got generation 5 and another action raises the
    // counter to 6, the first flow still holds 5 and so finds itself outdated.
    return Run{m_generation, m_processingToken};
}

// Returns true when the caller must stop at once. Staleness is tested before the failure, because
// cancelling a superseded request can itself arrive as an exception, and showing it would
// overwrite the state of the newer action.
bool AppViewModel::endAfterAwait(const Run &run, const std::optional<AppError> &failure)
{
    if (endIfStale(run))
        return true;
    if (failure) {
        showError(*failure);
        return true;
    }
    return false;
}

bool AppViewModel::endIfStale(const Run &run)
{
    if (!isStale(run))
        return false;
    qCDebug(lcGeneral, "Superseded action ended");
    return true;
}

void AppViewModel::handleTextImprovementShortcut()
{
    // The same pattern serves the other triggers that call beginAction: take a Run, then start the
    // coroutine without awaiting it. The handler returns at the flow's first suspension, and the
    // flow reports its own outcome.
    const Run run = beginAction(QStringLiteral("improve"));
    runTextAction(TextAction::improve, run);
}

void AppViewModel::handleTranslationShortcut()
{
    const Run run = beginAction(QStringLiteral("translate"));
    runTextAction(TextAction::translate, run);
}

void AppViewModel::handleEnhancementShortcut()
{
    const Run run = beginAction(QStringLiteral("enhance"));
    runTextAction(TextAction::enhance, run);
}

void AppViewModel::handleAskAIShortcut()
{
    const Run run = beginAction(QStringLiteral("ask_ai"));
    askAI(run);
}

void AppViewModel::handleCustomShortcut(const CustomShortcut &shortcut)
{
    // The reference may end with the caller. executeCustomShortcut takes the prompt by value, so
    // its coroutine frame owns a copy across the awaits.
    const Run run = beginAction(QStringLiteral("custom_shortcut"));
    executeCustomShortcut(shortcut, run);
}

void AppViewModel::handleScreenshotAIShortcut()
{
    const Run run = beginAction(QStringLiteral("screenshot"));
    performScreenshotAI(run);
}

void AppViewModel::handleExtractTodosShortcut()
{
    const Run run = beginAction(QStringLiteral("extract_todos"));
    extractTodos(run);
}

void AppViewModel::handleTextToSpeechShortcut()
{
    // Does not go through beginAction, so an action in flight keeps running and the app state does
    // not change.
    if (m_env.analytics)
        m_env.analytics->capture(QStringLiteral("shortcut_triggered"), {{QStringLiteral("action"), QStringLiteral("tts")}});
    qCInfo(lcGeneral, "Starting Text-to-Speech");
    if (m_env.textToSpeech) {
        m_env.textToSpeech->showPlayer();
        m_env.textToSpeech->speakSelectedText();
    }
}

void AppViewModel::handleSpeechToTextShortcut()
{
    // Like read-aloud, dictation leaves the generation and the current action alone; it records
    // the event and toggles.
    if (m_env.analytics)
        m_env.analytics->capture(QStringLiteral("shortcut_triggered"),
                                 {{QStringLiteral("action"), QStringLiteral("dictation")}});
    qCInfo(lcGeneral, "Speech-to-Text triggered");
    if (m_env.dictation)
        m_env.dictation->toggleRecording();
}

QCoro::Task<void> AppViewModel::extractTodos(Run run)
{
    QPointer<AppViewModel> self(this);
    ToDoExtractor *extractor = m_env.todoExtractor;
    ToDoServiceProtocol *todos = m_env.todos;
    if (!extractor || !todos) {
        qCInfo(lcGeneral, "Extract to-dos is not available in this build");
        // The trigger stopped the action in flight and its return to idle: nothing else will end it.
        if (m_state.kind() != AppState::idle)
            setState(AppState::idle);
        co_return;
    }
    qCInfo(lcGeneral, "Starting Extract To-Dos");
    // An empty result means the helper has already dealt with the outcome, with an error shown or
    // a silent end, so the flow just returns.
    const std::optional<QString> captured = co_await checkTrustAndCapture(run, true);
    if (!self || !captured)
        co_return;
    const QString text = *captured;
    // Two words are refused and three are accepted. The check comes before the state changes to
    // processing, so no request is sent for a selection that is too short.
    if (countWords(text) < 3) {
        showError(AppError::unknownError(QStringLiteral("Please select more text to extract tasks from.")));
        co_return;
    }
    setState(AppState::askAIProcessing);

    QList<ExtractedTodoItem> items;
    std::optional<AppError> failure;
    try {
        const CancelToken::Ptr token = run.token;
        items = co_await extractor->extractTodos(text, token);
    } catch (const std::exception &e) {
        // The failure is only recorded here. The model may have been destroyed during the await,
        // and aiFailure uses no member, so it can run before the self check; showing the error has
        // to wait until after it.
        failure = aiFailure(e);
    }
    if (!self || endAfterAwait(run, failure))
        co_return;
    // An empty list is a normal outcome, not a failure: it ends as a success with its own toast
    // and skips the creation.
    if (items.isEmpty()) {
        finishWithSuccess(QStringLiteral("No actionable tasks found"), QStringLiteral("No actionable tasks found"),
                          int(ToastType::success));
        co_return;
    }

    // Not cut short by a newer action: a write that has started finishes, and the list shows it.
    QList<ToDoItem> created;
    try {
        const std::optional<QString> source(text);
        created = co_await todos->createTodos(items, source);
    } catch (const std::exception &e) {
        failure = aiFailure(e);
    }
    // If a newer action began while the items were being created, they stay created, but this flow
    // shows no toast and does not open the list.
    if (!self || endAfterAwait(run, failure))
        co_return;
    // The number is that of the items returned by createTodos, not of those extracted, so it
    // reflects what was stored.
    const QString toast = created.size() == 1 ? QStringLiteral("1 task extracted")
                                              : QString::number(created.size()) + QStringLiteral(" tasks extracted");
    finishWithSuccess(QStringLiteral("Extract To-Dos completed successfully"), toast, int(ToastType::success));
    if (m_env.homeWindow)
        m_env.homeWindow->showTasks();
}

// --- Flows -------------------------------------------------------------------------------------

void AppViewModel::finishWithSuccess(const QString &completionLine, const QString &toast, int toastType)
{
    // The common ending of a successful action. The success state stays for two seconds, shorter
    // than the five of an error, and beginAction cancels that timer if another action starts
    // first.
    setState(AppState::success);
    qCInfo(lcGeneral, "%s", qPrintable(completionLine));
    playSound(QStringLiteral("Glass"));
    showToast(toast, toastType);
    scheduleAutoReset(2000ms);
}

// Call it directly after a writeBack that returned true: it asks the accessibility service about
// its latest write, and another write in between would change the answer.
void AppViewModel::finishWritten(const QString &completionLine, const QString &toast)
{
    // An application where no key pastes over the selection (vim, Emacs): the answer waits on the
    // clipboard, and the user must know to paste it.
    if (m_services.accessibilityService->lastWriteLeftOnClipboard())
        finishWithSuccess(completionLine, QStringLiteral("Answer copied: paste it with your editor's paste"),
                          int(ToastType::info));
    else
        finishWithSuccess(completionLine, toast, int(ToastType::success));
}

// Takes a flow from the permission check to the selected text. An empty optional means that the
// flow is over and already reported, or that it was superseded or the model is gone; a returned
// text is not empty. Callers must still test their own self pointer, because this coroutine may
// end after the model has been destroyed.
QCoro::Task<std::optional<QString>> AppViewModel::checkTrustAndCapture(Run run, bool pauseBeforeCapture)
{
    QPointer<AppViewModel> self(this);
    AccessibilityService *ax = m_services.accessibilityService;

    setState(AppState::checkingPermissions);
    bool trusted = false;
    try {
        // Cancellation is swallowed on purpose, because the stale check below ends a superseded
        // run. Without that check, trusted would still be false and the user would get a
        // permission error for an action they had replaced.
        trusted = co_await ax->checkAccessibilityWithRetry(3, run.token);
    } catch (const CancelledError &) {
    }
    if (!self || endIfStale(run))
        co_return std::nullopt;
    if (!trusted) {
        showError(AppError::accessibilityNotEnabledError());
        co_return std::nullopt;
    }

    setState(AppState::readingText);
    // Ask AI and the to-do extraction ask for this pause of 100 ms, the text actions and custom
    // prompts do not. The state already reads readingText while it lasts.
    if (pauseBeforeCapture) {
        try {
            co_await m_env.clock->sleep(100ms, run.token);
        } catch (const CancelledError &) {
        }
        if (!self || endIfStale(run))
            co_return std::nullopt;
    }

    const bool preserveFormatting = m_env.defaults->boolValue(kPreserveFormatting, false);
    QString text;
    bool failed = false;
    try {
        // Not a conditional expression: GCC 12 miscompiles co_await inside ?: operands.
        if (preserveFormatting)
            text = co_await ax->getTextViaClipboard(run.token);
        else
            text = co_await ax->getPlainTextViaClipboard(run.token);
    } catch (const std::exception &) {
        // Cancellation ends up here too. The flag is looked at only after the stale check, so a
        // superseded read stays silent while a real failure becomes cannotReadValue.
        failed = true;
    }
    if (!self || endIfStale(run))
        co_return std::nullopt;
    if (failed) {
        showError(AppError::textRead(AccessibilityError(AccessibilityError::cannotReadValue)));
        co_return std::nullopt;
    }
    if (text.isEmpty()) {
        showError(AppError::emptyTextError());
        co_return std::nullopt;
    }
    co_return std::optional<QString>(text);
}

// Returns true only when the write went through and the run is still current. False needs no
// handling by the caller: the error has been shown, or a newer action owns the state.
QCoro::Task<bool> AppViewModel::writeBack(Run run, QString answer)
{
    QPointer<AppViewModel> self(this);
    setState(AppState::writingText);
    bool failed = false;
    try {
        const CancelToken::Ptr token = run.token;
        co_await m_services.accessibilityService->setTextViaClipboard(answer, false, true, token);
    } catch (const std::exception &) {
        failed = true;
    }
    // A newer action may begin while the text is being written. The text may then already be in
    // place, but this run no longer announces it.
    if (!self || endIfStale(run))
        co_return false;
    if (failed) {
        showError(AppError::textWrite(AccessibilityError(AccessibilityError::cannotWriteValue)));
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> AppViewModel::runTextAction(TextAction action, Run run)
{
    QPointer<AppViewModel> self(this);
    struct Texts {
        QString start, read, received, completed, toast;
        AppState::Kind working;
    };
    // Filled for translations alone; the other two actions do not read it.
    Language target;
    Texts t;
    switch (action) {
    case TextAction::improve:
        t = {QStringLiteral("Starting text improvement"), QStringLiteral("Read %1 characters"),
             QStringLiteral("Received %1 characters from AI"), QStringLiteral("Text improvement completed successfully"),
             QStringLiteral("Text improved!"), AppState::fixingGrammar};
        break;
    case TextAction::enhance:
        t = {QStringLiteral("Starting text enhancement"), QStringLiteral("Read %1 characters for enhancement"),
             QStringLiteral("Received %1 characters from AI enhancement"),
             QStringLiteral("Text enhancement completed successfully"), QStringLiteral("Text enhanced!"),
             AppState::enhancingText};
        break;
    case TextAction::translate:
        // Read from the preferences once per run and kept locally, so the request, the log and the
        // toast name the same language even if the setting changes while the flow waits.
        target = loadTranslationTargetLanguage();
        t = {QStringLiteral("Starting translation to %1").arg(target.name),
             QStringLiteral("Read %1 characters for translation"), QStringLiteral("Received %1 characters from translation"),
             QStringLiteral("Translation completed successfully"),
             QStringLiteral("Translated to ") + target.name + QStringLiteral("!"), AppState::translating};
        break;
    }
    if (action == TextAction::translate)
        qCInfo(lcGeneral, "Starting translation to %s", logText(target.name).constData());
    else
        qCInfo(lcGeneral, "%s", qPrintable(t.start));

    // Determined before the first co_await, so switching to another application during the
    // permission check or the capture does not change the style used for this text.
    const AppContext context = m_services.appContextService->detectCurrentContext();
    const WritingStyle style = m_services.styleService->loadPreferences().styleFor(context);
    qCInfo(lcGeneral, "Detected context: %s, style: %s", logText(AppContexts::rawValue(context)).constData(),
           logText(WritingStyles::rawValue(style)).constData());

    const std::optional<QString> captured = co_await checkTrustAndCapture(run, false);
    if (!self || !captured)
        co_return;
    const QString text = *captured;
    qCInfo(lcGeneral, "%s", qPrintable(t.read.arg(countCharacters(text))));

    // Set once the text is in hand; the indicator changes here from reading to the kind of work
    // being done.
    setState(t.working);
    AIClientProtocol *ai = m_services.aiClient;
    QString answer;
    EnhanceResult enhanced;
    std::optional<AppError> failure;
    const QString phrase = selectedLanguagesPhrase();
    const CancelToken::Ptr token = run.token;
    // No co_await inside switch or ?: here: GCC 12 mishandles temporaries there.
    try {
        if (action == TextAction::improve) {
            answer = co_await ai->improveText(text, phrase, style, token);
        } else if (action == TextAction::enhance) {
            // Unlike the other two calls, enhance also reports whether the text needed changes, so
            // the whole result is kept for the test after the try block.
            enhanced = co_await ai->enhance(text, phrase, style, token);
            answer = enhanced.result;
        } else {
            answer = co_await ai->translate(text, target.name, style, token);
        }
    } catch (const std::exception &e) {
        failure = aiFailure(e);
    }
    if (!self || endAfterAwait(run, failure))
        co_return;

    // Nothing is written back when the service found nothing to change, so the user's selection
    // stays untouched. The ending has the timing and sound of finishWithSuccess, but an info
    // toast.
    if (action == TextAction::enhance && enhanced.unchanged) {
        qCInfo(lcGeneral, "Text unchanged - validation returned unchanged: %s",
               logText(enhanced.reason.value_or(QStringLiteral("no reason"))).constData());
        setState(AppState::success);
        playSound(QStringLiteral("Glass"));
        showToast(QStringLiteral("Text looks good!"), int(ToastType::info));
        scheduleAutoReset(2000ms);
        co_return;
    }

    qCInfo(lcGeneral, "%s", qPrintable(t.received.arg(countCharacters(answer))));
    const bool written = co_await writeBack(run, answer);
    if (!self || !written)
        co_return;
    finishWritten(t.completed, t.toast);
}

QCoro::Task<void> AppViewModel::askAI(Run run)
{
    QPointer<AppViewModel> self(this);
    qCInfo(lcGeneral, "Starting Ask AI");
    // Asked for before anything is awaited, so the category sent later reflects the application in
    // use when the flow started.
    const AppContext context = m_services.appContextService->detectCurrentContext();
    qCInfo(lcGeneral, "Detected context for Ask AI: %s", logText(AppContexts::rawValue(context)).constData());

    const std::optional<QString> captured = co_await checkTrustAndCapture(run, true);
    if (!self || !captured)
        co_return;
    // The minimum is measured without surrounding blanks: "  ok " counts as 2 characters and is
    // refused. The request itself gets the text as it was captured.
    const QString text = *captured;
    // Characters as the user sees them: an emoji counts once.
    if (countCharacters(text.trimmed()) < 3) {
        showError(AppError::unknownError(QStringLiteral("Please enter at least 3 characters for your prompt.")));
        co_return;
    }
    qCInfo(lcGeneral, "Read %lld characters for Ask AI", qint64(countCharacters(text)));
    setState(AppState::askAIProcessing);

    const QString language = questionLanguage();
    // Reduces the detected context to the three categories used in this request: personal and work
    // become "messaging", email stays "email", and the rest is "other".
    QString category = QStringLiteral("other");
    if (context == AppContext::personal || context == AppContext::work)
        category = QStringLiteral("messaging");
    else if (context == AppContext::email)
        category = QStringLiteral("email");

    AskAIResult reply;
    std::optional<AppError> failure;
    try {
        const std::optional<QString> noContext;
        const QString platform = QStringLiteral("macos"); // the proxy's contract value, kept as it is
        const CancelToken::Ptr token = run.token;
        reply = co_await m_services.aiClient->askAI(text, noContext, language, category, platform, token);
    } catch (const std::exception &e) {
        failure = aiFailure(e);
    }
    if (!self || endAfterAwait(run, failure))
        co_return;
    qCInfo(lcGeneral, "Received %lld characters from Ask AI", qint64(countCharacters(reply.result)));
    const bool written = co_await writeBack(run, reply.result);
    if (!self || !written)
        co_return;
    finishWritten(QStringLiteral("Ask AI completed successfully"), QStringLiteral("AI response generated!"));
}

QCoro::Task<void> AppViewModel::executeCustomShortcut(CustomShortcut shortcut, Run run)
{
    QPointer<AppViewModel> self(this);
    qCInfo(lcGeneral, "Starting custom shortcut: %s", logText(shortcut.name).constData());

    const std::optional<QString> captured = co_await checkTrustAndCapture(run, false);
    if (!self || !captured)
        co_return;
    const QString text = *captured;
    qCInfo(lcGeneral, "Read %lld characters for custom shortcut", qint64(countCharacters(text)));
    setState(AppState::customShortcutProcessing);

    QString result;
    std::optional<AppError> failure;
    try {
        // Thrown inside the try block, so a missing prompt service takes the same path as a failed
        // request, stale check included.
        if (!m_env.customShortcuts)
            throw std::runtime_error("Prompt not found");
        const std::optional<QString> phrase = selectedLanguagesPhrase();
        const CancelToken::Ptr token = run.token;
        result = co_await m_env.customShortcuts->executeShortcut(shortcut, text, phrase, token);
    } catch (const std::exception &e) {
        // Uses unknownFailure and not aiFailure: whatever is thrown here becomes the unknown case
        // with its message, and aiClientError() returns null for it.
        failure = unknownFailure(e);
    }
    if (!self || endAfterAwait(run, failure))
        co_return;
    // Pasting nothing would delete the user's selection.
    if (result.trimmed().isEmpty()) {
        // Reached for a result of blanks as well as for an empty one. A result that passes is
        // pasted as received, with its outer blanks.
        showError(AppError::unknownError(CustomShortcutError::server(QStringLiteral("No result in response")).errorDescription()));
        co_return;
    }
    qCInfo(lcGeneral, "Received %lld characters from custom shortcut", qint64(countCharacters(result)));
    const bool written = co_await writeBack(run, result);
    if (!self || !written)
        co_return;
    finishWritten(QStringLiteral("Custom shortcut completed successfully"), shortcut.name + QStringLiteral(" applied!"));
}

QString AppViewModel::questionLanguage() const
{
    // One language of the set; the lowest name, so the choice does not depend on selection order.
    QString language = QStringLiteral("English");
    // With German and French selected, language starts as "German", French compares lower and
    // replaces it, so "French" is returned. With no selection it stays "English".
    if (!m_selectedLanguages.isEmpty()) {
        language = m_selectedLanguages.first().name;
        for (const Language &l : m_selectedLanguages) {
            if (l.name.compare(language) < 0)
                language = l.name;
        }
    }
    return language;
}

// --- Screenshot AI -----------------------------------------------------------------------------

namespace {
// Where a capture's result waits for the flow. The result always reaches the flow on a later
// event-loop turn: the capture service may deliver it from inside the overlay's event handling.
class CaptureWait : public QObject {
public:
    void deliver(ScreenshotResult r)
    {
        // The first result wins; a second delivery for the same capture is ignored, so the flow
        // cannot be resumed again by it.
        if (result)
            return;
        result = std::move(r);
        // With this object as the context, Qt drops the queued call if the wait is destroyed
        // first.
        QMetaObject::invokeMethod(this, [this] {
            if (waiting)
                std::exchange(waiting, {}).resume();
        }, Qt::QueuedConnection);
    }
    std::optional<ScreenshotResult> result;
    // Set while the flow is suspended. It is emptied by std::exchange before resume(), because
    // resuming may run the flow to its end and release this object; nothing here is touched
    // afterwards.
    std::coroutine_handle<> waiting;
};

// Lets a coroutine wait for the CaptureWait. await_ready returns false even when a result is
// already there, so the flow suspends in that case too and is resumed by the queued call.
struct CaptureAwaiter {
    std::shared_ptr<CaptureWait> wait;
    bool await_ready() const { return false; }
    // A result delivered before this point is already queued to resume us.
    void await_suspend(std::coroutine_handle<> h) { wait->waiting = h; }
    // The dereference holds because the only code that resumes the handle is queued by deliver(),
    // after it has stored the result.
    ScreenshotResult await_resume() const { return *wait->result; }
};
} // namespace

QCoro::Task<void> AppViewModel::performScreenshotAI(Run run)
{
    QPointer<AppViewModel> self(this);
    qCInfo(lcGeneral, "Starting Screenshot AI");
    setState(AppState::screenshotCapturing);
    if (!m_env.screenshots) {
        qCInfo(lcGeneral, "Screenshot AI is not available in this build");
        // The state went through screenshotCapturing first, so this step to idle counts as a real
        // transition and hides an indicator left by the action that was stopped.
        setState(AppState::idle);
        co_return;
    }
    auto wait = std::make_shared<CaptureWait>();
    // The completion shares ownership of the wait, so a result that arrives after this coroutine
    // has gone still finds a valid object. It may also arrive during this call, as it does when
    // permission is denied.
    startScreenCapture(run, [wait](const ScreenshotResult &r) { wait->deliver(r); });
    CaptureAwaiter awaiter{wait}; // named: a temporary awaiter is destroyed twice by GCC 12
    const ScreenshotResult result = co_await awaiter;
    if (!self || endIfStale(run))
        co_return;
    co_await handleCaptureResult(result, run);
}

void AppViewModel::startScreenCapture(const Run &run, std::function<void(const ScreenshotResult &)> resume)
{
    // Without permission the overlay is not opened: the request is made and the refusal is
    // reported at once. If there is no permission object, the check is skipped and the capture
    // just goes ahead.
    if (m_env.screenCapture && !m_env.screenCapture->isGranted()) {
        m_env.screenCapture->request();
        resume(ScreenshotError(ScreenshotError::permissionDenied));
        return;
    }
    // Assigned before the overlay opens, so a result reported from inside that call also reaches
    // the flow.
    m_env.screenshots->captureCompletion = [resume](ScreenshotResult r) { resume(r); };
    // A new action fires the run's token: the overlay closes and the capture ends as cancelled.
    m_env.screenshots->showSelectionOverlay(run.token);
}

QCoro::Task<void> AppViewModel::handleCaptureResult(ScreenshotResult result, Run run)
{
    QPointer<AppViewModel> self(this);
    // A capture hands over to the chat and leaves the state at screenshotCapturing; answering a
    // question or cancelling the chat returns it to idle.
    if (const auto *capture = std::get_if<ScreenshotCapture>(&result)) {
        showScreenshotPrompt(*capture, run);
        co_return;
    }
    const ScreenshotError error = std::get<ScreenshotError>(result);
    switch (error.errorCase()) {
    // Cancelling is the user's choice or the effect of a newer action, so it ends without an
    // error, a sound or a toast.
    case ScreenshotError::cancelled:
        setState(AppState::idle);
        break;
    // Handled below the switch because the alert has to be awaited; runTextAction notes why
    // co_await is kept out of a switch. The state changes to idle only after the alert is closed.
    case ScreenshotError::permissionDenied:
        break;
    default:
        showError(AppError::unknownError(error.errorDescription()));
        break;
    }
    if (error.errorCase() != ScreenshotError::permissionDenied)
        co_return;
    co_await showScreenRecordingPermissionAlert();
    if (!self || endIfStale(run))
        co_return;
    setState(AppState::idle);
}

QCoro::Task<void> AppViewModel::showScreenRecordingPermissionAlert()
{
    QPointer<AppViewModel> self(this);
    // Without a presenter this returns at once, and the caller still sets the state to idle.
    if (!m_env.alerts)
        co_return;
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = QStringLiteral("Screen Recording Permission Required");
    alert.informativeText = QStringLiteral("Screenshot AI needs to capture your screen, which this session does not "
                                           "allow. Log in to an X11 (Xorg) session and try again.");
    // The order matters: the result of present() is compared with 0 below, so the button that
    // leads to the settings must stay first.
    alert.buttons = {m_env.screenCapture ? m_env.screenCapture->settingsButtonTitle() : QStringLiteral("OK"),
                     QStringLiteral("Cancel")};
    const int chosen = co_await m_env.alerts->present(alert);
    if (self && chosen == 0 && m_env.screenshots)
        m_env.screenshots->openScreenRecordingSettings();
}

bool AppViewModel::screenshotOwnsState() const
{
    // The chat may act on the app state if no other action has begun since its capture, or if the
    // app is idle again. With a capture at generation 7, starting a text action makes it 8 and
    // this returns false until that action has returned to idle.
    return m_generation == m_screenshotGeneration || m_state.kind() == AppState::idle;
}

void AppViewModel::showScreenshotPrompt(const ScreenshotCapture &capture, const Run &run)
{
    ScreenshotPromptWindowController *chat = m_env.screenshotChat;
    if (!chat) {
        setState(AppState::idle);
        return;
    }
    // Remembers which run opened the chat. The run's flow ends right after this, so later
    // questions have no Run of their own to compare with.
    m_screenshotGeneration = run.generation;
    QPointer<AppViewModel> self(this);
    QPointer<ScreenshotPromptWindowController> window(chat);
    // Every question about this capture goes with the same PNG data.
    const QByteArray png = capture.png;
    // The conversation number is read when the question is asked, not when the window opens, so
    // the answer is tied to the conversation the question came from.
    const auto ask = [self, window, png](const QString &question) {
        if (self && window)
            self->answerScreenshotQuestion(question, png, window->conversation());
    };
    // Queued so that the new capture starts after the window's own event handling has returned,
    // not from within its callback.
    const auto retake = [self] {
        QMetaObject::invokeMethod(
            self, [self] {
                if (self)
                    self->handleScreenshotAIShortcut();
            },
            Qt::QueuedConnection);
    };
    // Closing the chat while another action is running must not set that action's state to idle,
    // hence the ownership test.
    const auto cancel = [self] {
        if (self && self->screenshotOwnsState())
            self->setState(AppState::idle);
    };
    chat->show(capture.image, ask, ask, retake, cancel);
}

// Not bound to a cancel token: a newer action does not stop the request, and its answer still goes
// to the chat. Whether the app state may change as well is decided separately, by settle.
QCoro::Task<void> AppViewModel::answerScreenshotQuestion(QString question, QByteArray png, quint64 conversation)
{
    QPointer<AppViewModel> self(this);
    QPointer<ScreenshotPromptWindowController> chat(m_env.screenshotChat);
    qCInfo(lcGeneral, "Processing screenshot with prompt: %s...", logText(question.left(50)).constData());
    // Ends a question, with the completion sound only if there was an answer. It goes straight to
    // idle, without the success state or a toast, since the reply is visible in the chat.
    const auto settle = [self, chat, conversation](bool answered) {
        // An answer to a chat that is gone, or while another action runs, changes nothing else.
        if (!self || !chat || chat->conversation() != conversation || !self->screenshotOwnsState())
            return;
        self->setState(AppState::idle);
        if (answered) {
            qCInfo(lcGeneral, "Screenshot AI completed successfully");
            self->playSound(QStringLiteral("Glass"));
        }
    };
    // Without image data there is nothing to ask about, so the error is shown in the chat and no
    // request is sent.
    if (png.isEmpty()) {
        if (chat)
            chat->showError(QStringLiteral("Failed to convert image"), conversation);
        settle(false);
        co_return;
    }
    AskAIResult reply;
    std::optional<QString> failure;
    try {
        const QString language = questionLanguage();
        const QString mimeType = QStringLiteral("image/png");
        const QString platform = QStringLiteral("macos"); // the proxy's contract value, kept as it is
        reply = co_await m_services.aiClient->askAIVision(question, png, mimeType, language, platform);
    } catch (const std::exception &e) {
        qCCritical(lcGeneral, "Screenshot AI failed: %s", reasonForLog(e).constData());
        // Kept as plain text because it is shown inside the chat; this flow does not go through
        // showError and leaves the error state alone.
        failure = errorText(e);
    }
    // Both objects are checked, since either the model or the window may have been destroyed while
    // the request was out.
    if (!self || !chat)
        co_return;
    if (failure) {
        chat->showError(*failure, conversation);
        settle(false);
        co_return;
    }
    qCInfo(lcGeneral, "Received %lld characters from Screenshot AI", qint64(countCharacters(reply.result)));
    // The conversation number goes along with the reply, so the chat can tell which conversation
    // it belongs to. The reply is shown before settle, which may still leave the app state alone
    // if another action is running.
    chat->showResponse(reply.result, conversation);
    settle(true);
}
