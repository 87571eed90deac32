#pragma once

#include <QObject>

#include <chrono>
#include <memory>

// Logs when the main loop has been busy without a pause for longer than a threshold (5 s).
// It is armed only while the loop works: the event dispatcher's "awake" arms it and "about to
// block" disarms it, so an idle application never wakes the watchdog's thread.
class HangWatchdog : public QObject {
    Q_OBJECT
public:
    explicit HangWatchdog(std::chrono::milliseconds threshold = std::chrono::seconds(5), QObject *parent = nullptr);
    ~HangWatchdog() override;

    // Call on the main thread once its event dispatcher exists.
    void start();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
