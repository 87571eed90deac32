#pragma once

#include <QObject>
#include <functional>
#include <optional>

class PushToTalk;

// Hold-to-talk: reports the push-to-talk key going down, and going up again: after a hold of at
// least minimumHoldDuration as a release, after a shorter one as a tap. A press while another
// modifier is held is not a press. Holds are timed by the key events' own times, so a tap handled
// late (the main thread busy) is still a tap.
class FnKeyService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isFnPressed READ isFnPressed NOTIFY isFnPressedChanged)
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
public:
    static constexpr double minimumHoldDuration = 0.15; // seconds

    explicit FnKeyService(PushToTalk *source, QObject *parent = nullptr);
    static FnKeyService &shared();

    void startMonitoring();
    void stopMonitoring();

    bool isFnPressed() const { return m_isFnPressed; }
    bool isMonitoring() const { return m_isMonitoring; }

    std::function<void()> onFnDown;
    std::function<void()> onFnUp;
    // The key came up before the minimum hold (a tap, or the key used in a shortcut).
    std::function<void()> onFnTap;

    // Flags and event time as PushToTalk reports them.
    void handleFlagsChanged(quint64 flags, quint32 timeMs);

Q_SIGNALS:
    void isFnPressedChanged();
    void isMonitoringChanged();

private:
    void setFnPressed(bool pressed);
    void setMonitoring(bool monitoring);

    PushToTalk *m_source;
    QMetaObject::Connection m_connection;
    bool m_isFnPressed = false;
    bool m_isMonitoring = false;
    std::optional<quint32> m_fnPressStartMs; // the press event's time
};
