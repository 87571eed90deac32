#pragma once

#include "LazyModule.h"
#include "flite/FliteVoice.h"
#include "platform/SpeechRenderer.h"

#include <QThreadPool>

// libflite with the cmu_us_slt voice (Debian's flite speaks English only), every render on one
// worker thread because the voice's settings are shared state. flite comes with the flite module,
// loaded by the first render.
class FliteSpeechRenderer final : public SpeechRenderer {
    Q_OBJECT
public:
    // moduleDirectory: where the flite module is; empty for the one beside the binary.
    explicit FliteSpeechRenderer(const QString &moduleDirectory = {});
    ~FliteSpeechRenderer() override;

    QCoro::Task<Pcm> render(QString text, double stretch) override;
    bool hasVoice(const QString &language) const override { return language == QLatin1String("en"); }

private:
    Pcm renderNow(const QString &text, double stretch); // on the worker

    LazyModule m_flite; // the worker's
    FliteVoice::RenderEntry m_render = nullptr;
    QThreadPool m_worker;
};
