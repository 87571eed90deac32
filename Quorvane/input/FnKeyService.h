#pragma once

#include <QObject>
#include <functional>
#include <optional>

class Clock;
class PushToTalk;

// Hold-to-talk: reports the push-to-talk key going down, and going up again: after a hold of at
// least minimumHoldDuration as a release, after a shorter one as a tap. A press while another
// modifier is held is not a press.
class FnKeyService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isFnPressed READ isFnPressed NOTIFY isFnPressedChanged)
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
public:
    static constexpr double minimumHoldDuration = 0.15; // seconds

    FnKeyService(PushToTalk *source, Clock *clock, QObject *parent = nullptr);
    static FnKeyService &shared();

    void startMonitoring();
    void stopMonitoring();

    bool isFnPressed() const { return m_isFnPressed; }
    bool isMonitoring() const { return m_isMonitoring; }

    std::function<void()> onFnDown;
    std::function<void()> onFnUp;
    // The key came up before the minimum hold (a tap, or the key used in a shortcut).
    std::function<void()> onFnTap;

    // Flags as PushToTalk reports them.
    void handleFlagsChanged(quint64 flags);

Q_SIGNALS:
    void isFnPressedChanged();
    void isMonitoringChanged();

private:
    void setFnPressed(bool pressed);
    void setMonitoring(bool monitoring);

    PushToTalk *m_source;
    Clock *m_clock;
    QMetaObject::Connection m_connection;
    bool m_isFnPressed = false;
    bool m_isMonitoring = false;
    std::optional<qint64> m_fnPressStartMs;
};
