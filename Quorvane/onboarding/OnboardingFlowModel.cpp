/*
 * Drives the first-run steps by index. A continue press reports the step being left, raises the
 * index by one, prepares the new step's model and only then signals the view. The permission model
 * exists from the start and is told to poll on entering step 1 and to stop on entering another
 * step. The other models are built on first entry and kept in m_stepModels. create() fills the
 * Environment from the platform and the shared services, while the constructor accepts one from
 * its caller.
 */
#include "OnboardingFlowModel.h"

#include "OnboardingLanguages.h"
#include "PermissionStepViewModel.h"
#include "PracticeSteps.h"
#include "app/AppViewModel.h"
#include "app/LanguageCardsModel.h"
#include "input/AccessibilityService.h"
#include "input/HotkeyService.h"
#include "platform/Analytics.h"
#include "platform/Platform.h"
#include "ui/SystemSymbols.h"

#include <QVariantMap>

// A row's position is its step index, which handleStepChange() and makeStepModel() use as bare
// numbers, so reordering rows means changing those too. The last row needs no name, because
// continueFrom() refuses that step and finishOnboarding() sends an event of its own.
const std::array<OnboardingStep, OnboardingFlowModel::stepCount> &OnboardingFlowModel::steps()
{
    static const std::array<OnboardingStep, stepCount> table{{
        {QStringLiteral("welcome"), symbolName("hand.wave.fill"), QStringLiteral("Welcome")},
        {QStringLiteral("permissions"), symbolName("lock.shield.fill"), QStringLiteral("Permission")},
        {QStringLiteral("language"), symbolName("globe"), QStringLiteral("Language")},
        {QStringLiteral("translation"), symbolName("character.book.closed"), QStringLiteral("Translation")},
        {QStringLiteral("try_grammar"), symbolName("wand.and.stars"), QStringLiteral("Grammar")},
        {QStringLiteral("try_translate"), symbolName("textformat"), QStringLiteral("Translate")},
        {QString(), symbolName("keyboard.fill"), QStringLiteral("Shortcuts")},
    }};
    return table;
}

// With currentStep 2, rows 0 and 1 are done with their connectors filled, row 2 is current, and
// rows 3 to 6 are later.
QVariantList OnboardingFlowModel::progressEntries(int currentStep)
{
    QVariantList entries;
    for (int i = 0; i < stepCount; ++i) {
        const OnboardingStep &step = steps().at(size_t(i));
        const char *state = i < currentStep ? "done" : i == currentStep ? "current" : "later";
        entries.append(QVariantMap{{QStringLiteral("icon"), step.icon},
                                   {QStringLiteral("label"), step.label},
                                   {QStringLiteral("state"), QString::fromLatin1(state)},
                                   {QStringLiteral("connectorDone"), i < currentStep}});
    }
    return entries;
}

// m_permission reads m_env, since env has been moved from by then. This relies on m_env being
// declared before m_permission.
OnboardingFlowModel::OnboardingFlowModel(Environment env, std::function<void()> onComplete, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_onComplete(std::move(onComplete)),
      m_permission(new PermissionStepViewModel(m_env.trust, m_env.clock, m_env.openAccessibilitySettings, this))
{
    // Filled here because makeStepModel() returns null for step 1.
    m_stepModels[1] = m_permission;
}

OnboardingFlowModel::~OnboardingFlowModel() = default;

std::unique_ptr<OnboardingFlowModel> OnboardingFlowModel::create(std::function<void()> onComplete)
{
    const Platform &p = Platform::current();
    Environment env;
    env.analytics = p.analytics;
    env.clock = p.clock;
    env.trust = p.accessibilityTrust;
    env.openAccessibilitySettings = [] { AccessibilityService::shared().openAccessibilitySettings(); };
    env.appViewModel = &AppViewModel::shared();
    env.defaultKeys = ShortcutsStepModel::defaultKeysOf(&HotkeyService::shared());
    env.defaultTalkKey = QStringLiteral("Right Ctrl"); // the push-to-talk key's default
    return std::make_unique<OnboardingFlowModel>(std::move(env), std::move(onComplete));
}

QVariantList OnboardingFlowModel::stepModels() const
{
    // Null entries stay in the list, so that a list index equals a step index.
    QVariantList list;
    for (QObject *model : m_stepModels)
        list.append(QVariant::fromValue(model));
    return list;
}

void OnboardingFlowModel::continueFrom(int step)
{
    // After step 2 has moved on to 3, a second press from 2 no longer matches, so a double press
    // cannot skip a step. The last step is refused as well, as no step follows it.
    if (step != m_currentStep || step < 0 || step >= stepCount - 1)
        return;
    trackOnboardingStep(steps().at(size_t(step)).name, step + 1);
}

void OnboardingFlowModel::trackOnboardingStep(const QString &step, int next)
{
    if (m_env.analytics)
        m_env.analytics->capture(QStringLiteral("onboarding_step"), {{QStringLiteral("step"), step}});
    // The event has been sent by now, so a call with next equal to the current step reports
    // without moving.
    if (next == m_currentStep)
        return;
    m_currentStep = next;
    // Comes before the signal, because stepModels is read again on currentStepChanged and must
    // already hold the new step's model.
    handleStepChange(next);
    Q_EMIT currentStepChanged();
}

void OnboardingFlowModel::finishOnboarding()
{
    if (m_currentStep != stepCount - 1)
        return;
    if (m_env.analytics)
        m_env.analytics->capture(QStringLiteral("onboarding_completed"));
    if (m_onComplete)
        m_onComplete();
}

void OnboardingFlowModel::startPermissionPolling()
{
    // The view may call this at any step; outside step 1 it does nothing.
    if (m_currentStep == 1)
        m_permission->startPolling();
}

void OnboardingFlowModel::handleStepChange(int step)
{
    if (step == 1)
        m_permission->startPolling();
    else
        m_permission->stopPolling();
    // A filled slot is kept, so coming back to a step would show the same model with its state.
    if (!m_stepModels.at(size_t(step)))
        m_stepModels[size_t(step)] = makeStepModel(step);
}

QObject *OnboardingFlowModel::makeStepModel(int step)
{
    // Without a key lookup the practice steps get an empty list of keys.
    const auto hint = [this](HotkeyType slot) {
        return m_env.defaultKeys ? m_env.defaultKeys(slot) : QStringList();
    };
    switch (step) {
    case 2:
    case 3:
        // Steps 2 and 3 share one model. Entering 2 builds it; on entering 3, slot 3 is empty but
        // slot 2 is filled, so that same pointer is returned and stored again.
        if (!m_stepModels[2] && !m_stepModels[3]) {
            return new LanguageCardsModel(m_env.appViewModel, this,
                                          Onboarding::languageChipOrder(Onboarding::commonLanguageIds()));
        }
        return m_stepModels[2] ? m_stepModels[2] : m_stepModels[3];
    case 4:
        return new TryItStepModel(m_env.clock, hint(HotkeyType::textImprovement), this);
    case 5:
        return new TranslateTryItStepModel(m_env.appViewModel, m_env.clock, hint(HotkeyType::translation), this);
    case 6:
        return new ShortcutsStepModel(m_env.defaultKeys, m_env.defaultTalkKey, this);
    // Steps 0 and 1: the first has no model, the second got its own in the constructor.
    default:
        return nullptr;
    }
}
