#pragma once

#include "platform/LocalizedError.h"

// Why a capture delivered no image.
class ScreenshotError : public LocalizedError {
public:
    enum Case { captureFailed, permissionDenied, noScreen, noDisplay, cancelled, imageTooLarge };

    explicit ScreenshotError(Case c, QString message = {}) : m_case(c), m_message(std::move(message)) {}
    static ScreenshotError failed(QString message) { return ScreenshotError(captureFailed, std::move(message)); }

    Case errorCase() const { return m_case; }
    // The reason of captureFailed; empty for the other cases.
    QString message() const { return m_message; }
    QString errorDescription() const override;
    bool operator==(const ScreenshotError &o) const { return m_case == o.m_case && m_message == o.m_message; }

private:
    Case m_case;
    QString m_message;
};
