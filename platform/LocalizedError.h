#pragma once

#include <QString>
#include <exception>

// Base of every error the system throws: carries the user-facing description.
class LocalizedError : public std::exception {
public:
    virtual QString errorDescription() const = 0;
    // The description for the log: our own words as they are, words that came from outside (a
    // server's message, which may quote the user's text) through logText().
    virtual QString logDescription() const { return errorDescription(); }
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// What to show for any failure: a LocalizedError's description, else what().
QString errorDescriptionOf(const std::exception &e);
// The same for the log: a LocalizedError's logDescription(), else what().
QByteArray logDescriptionOf(const std::exception &e);

// Thrown by awaited operations that were cut short through their CancelToken.
class CancelledError : public LocalizedError {
public:
    QString errorDescription() const override { return QStringLiteral("The operation was cancelled."); }
};
