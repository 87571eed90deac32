#pragma once

#include "platform/LocalizedError.h"

#include <QString>

// A failed dictation upload: an integer code (the HTTP status, or -1) and a description. The
// description may quote the server's answer, so the log gets it through logText().
class STTError : public LocalizedError {
public:
    STTError(int code, QString description, bool quotesServer = false)
        : m_code(code), m_description(std::move(description)), m_quotesServer(quotesServer)
    {
    }
    int code() const { return m_code; }
    QString errorDescription() const override { return m_description; }
    QString logDescription() const override;

private:
    int m_code;
    QString m_description;
    bool m_quotesServer;
};
