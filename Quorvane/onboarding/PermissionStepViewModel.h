#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <functional>
#include <optional>

class AccessibilityTrust;

// The accessibility step's state and its poll. A check asks the trust at once and applies the
// answer on a later turn; a granted answer stops the poll, and so does the model's destruction.
class PermissionStepViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isGranted READ isGranted NOTIFY changed)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY changed)
    // False where the session cannot grant it at all: the step explains and lets the user go on.
    Q_PROPERTY(bool canBeTrusted READ canBeTrusted NOTIFY changed)
public:
    static constexpr Clock::Duration pollInterval{2000};

    // openSettings opens the desktop's accessibility settings (the trust's own when empty).
    PermissionStepViewModel(AccessibilityTrust *trust, Clock *clock, std::function<void()> openSettings = {},
                            QObject *parent = nullptr);
    ~PermissionStepViewModel() override;

    bool isGranted() const { return m_isGranted; }
    bool isChecking() const { return m_isChecking; }
    bool canBeTrusted() const { return m_canBeTrusted; }

    Q_INVOKABLE void checkPermission();
    Q_INVOKABLE void openAccessibilitySettings();

    // One check now, then one every pollInterval; replaces a poll already running.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_timer.has_value(); }

Q_SIGNALS:
    void changed();

private:
    Clock::TimerId scheduleTick();

    AccessibilityTrust *m_trust;
    Clock *m_clock;
    std::function<void()> m_openSettings;
    bool m_isGranted = false;
    bool m_isChecking = false;
    bool m_canBeTrusted = true;
    std::optional<Clock::TimerId> m_timer;
};
