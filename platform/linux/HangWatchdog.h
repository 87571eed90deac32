#pragma once

#include <QObject>

#include <chrono>
#include <memory>

// Logs when the main loop has been busy without a pause for longer than a threshold (5 s): armed
// from the end of one wait of the loop to the start of the next, so one long turn is reported
// once. Its thread wakes only for a hang, neither when the application is idle nor for the loop's
// ordinary short turns.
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
