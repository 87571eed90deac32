#pragma once

#include <QString>

// The status every action moves through. Equal when the same case; two errors only when their
// messages are equal character for character.
class AppState {
public:
    enum Kind {
        idle,
        checkingPermissions,
        readingText,
        fixingGrammar,
        enhancingText,
        translating,
        askAIProcessing,
        customShortcutProcessing,
        screenshotCapturing,
        writingText,
        success,
        error,
    };

    AppState(Kind kind = idle) : m_kind(kind) {}
    static AppState makeError(const QString &message)
    {
        AppState s(error);
        s.m_message = message;
        return s;
    }

    Kind kind() const { return m_kind; }
    // The error's message; empty for every other case.
    QString message() const { return m_message; }

    bool operator==(const AppState &o) const { return m_kind == o.m_kind && m_message == o.m_message; }
    bool operator!=(const AppState &o) const { return !(*this == o); }

private:
    Kind m_kind;
    QString m_message;
};
