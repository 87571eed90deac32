#pragma once

#include "platform/SpeechRenderer.h"

#include <QThreadPool>

// libflite with the cmu_us_slt voice (Debian's flite speaks English only), every render on one
// worker thread because the voice's settings are shared state.
class FliteSpeechRenderer final : public SpeechRenderer {
    Q_OBJECT
public:
    FliteSpeechRenderer();
    ~FliteSpeechRenderer() override;

    QCoro::Task<Pcm> render(QString text, double stretch) override;
    bool hasVoice(const QString &language) const override { return language == QLatin1String("en"); }

private:
    QThreadPool m_worker;
};
