#pragma once

#include "TTSTypes.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <optional>

// Where a reading run is. synthesizing, playing and paused carry a progress; error carries its error.
class TTSState {
public:
    enum Case { idle, capturingText, preprocessing, synthesizing, playing, paused, buffering, error };

    TTSState() = default;
    static TTSState make(Case c, double progress = 0.0) { return TTSState(c, progress); }
    static TTSState failed(const TTSError &e)
    {
        TTSState s(error, 0.0);
        s.m_error = e;
        return s;
    }

    Case stateCase() const { return m_case; }
    bool hasProgress() const { return m_case == synthesizing || m_case == playing || m_case == paused; }
    double progress() const { return m_progress; }
    const std::optional<TTSError> &errorValue() const { return m_error; }

    // "idle", "playing(progress: 0.5)", "error(textTooLong(characterCount: 1, limit: 2))".
    QString name() const;
    static QString caseName(Case c);

    bool operator==(const TTSState &o) const
    {
        return m_case == o.m_case && (!hasProgress() || m_progress == o.m_progress) && m_error == o.m_error;
    }
    bool operator!=(const TTSState &o) const { return !(*this == o); }

private:
    TTSState(Case c, double p) : m_case(c), m_progress(p) {}
    Case m_case = idle;
    double m_progress = 0.0;
    std::optional<TTSError> m_error;
};

// Owns the current state, refuses the moves the machine does not allow and keeps a short history.
class TTSStateManager : public QObject {
    Q_OBJECT
public:
    struct HistoryEntry {
        TTSState state;
        QDateTime timestamp;
    };

    explicit TTSStateManager(int maxHistorySize = 20, QObject *parent = nullptr);

    const TTSState &state() const { return m_state; }
    const QList<HistoryEntry> &stateHistory() const { return m_history; }
    int maxHistorySize() const { return m_maxHistorySize; }

    static bool isAllowed(TTSState::Case from, TTSState::Case to);
    // Throws TTSError::unknown when the move is not allowed; state and history stay as they were.
    void transition(const TTSState &to);
    void reset();
    void updateProgress(double progress);
    void setError(const TTSError &e);

Q_SIGNALS:
    void stateChanged(const TTSState &state);

private:
    void setState(const TTSState &s);

    TTSState m_state;
    QList<HistoryEntry> m_history;
    int m_maxHistorySize;
};
