#pragma once

#include "onboarding/ShortcutsStepModel.h"
#include "platform/Clock.h"

#include <QObject>
#include <QVariantList>
#include <array>
#include <functional>
#include <memory>

class AccessibilityTrust;
class Analytics;
class AppViewModel;
class PermissionStepViewModel;

// One row of the step table: the name reported when the step is left (none for the last), and
// the step's entry in the progress indicator.
struct OnboardingStep {
    QString name;
    QString icon;
    QString label;
};

// The first-run flow: seven steps, one at a time, forward only. Reports each finished step and
// the end to analytics, polls the accessibility permission while its step shows, and builds each
// step's model when the step first shows (kept for the flow's life, so a late practice result
// lands in a model that is simply no longer on screen).
class OnboardingFlowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentStep READ currentStep NOTIFY currentStepChanged)
    // One map per step: icon, label, state ("done", "current", "later"), connectorDone.
    Q_PROPERTY(QVariantList progressEntries READ progressEntries NOTIFY currentStepChanged)
    // Each step's model by index, once the step has shown (null before, and always for the
    // welcome step): the permission model, a LanguageCardsModel for steps 2 and 3, the two
    // practice models, the shortcuts model.
    Q_PROPERTY(QVariantList stepModels READ stepModels NOTIFY currentStepChanged)
public:
    static constexpr int stepCount = 7;
    static const std::array<OnboardingStep, stepCount> &steps();
    static QVariantList progressEntries(int currentStep);

    struct Environment {
        Analytics *analytics = nullptr;
        Clock *clock = nullptr;
        AccessibilityTrust *trust = nullptr;
        std::function<void()> openAccessibilitySettings; // the trust's own when empty
        AppViewModel *appViewModel = nullptr;
        ShortcutsStepModel::DefaultKeys defaultKeys;
        QString defaultTalkKey;
    };

    OnboardingFlowModel(Environment env, std::function<void()> onComplete, QObject *parent = nullptr);
    // Built on the installed platform and the shared services.
    static std::unique_ptr<OnboardingFlowModel> create(std::function<void()> onComplete);
    ~OnboardingFlowModel() override;

    int currentStep() const { return m_currentStep; }
    QVariantList progressEntries() const { return progressEntries(m_currentStep); }
    QVariantList stepModels() const;
    QObject *stepModel(int step) const { return m_stepModels.at(size_t(step)); }
    PermissionStepViewModel *permissionViewModel() const { return m_permission; }

    // The continue action of the step on screen; a press from a step already left does nothing.
    Q_INVOKABLE void continueFrom(int step);
    // The last step's button.
    Q_INVOKABLE void finishOnboarding();
    // The flow came on screen.
    Q_INVOKABLE void startPermissionPolling();

    void trackOnboardingStep(const QString &step, int next);

Q_SIGNALS:
    void currentStepChanged();

private:
    void handleStepChange(int step);
    QObject *makeStepModel(int step);

    Environment m_env;
    std::function<void()> m_onComplete;
    int m_currentStep = 0;
    PermissionStepViewModel *m_permission;
    std::array<QObject *, stepCount> m_stepModels{};
};
