#include "FliteSpeechRenderer.h"

#include "FliteVoice.h"

#include <QFuture>
#include <QPromise>
#include <QCoro/QCoroFuture>

FliteSpeechRenderer::FliteSpeechRenderer()
{
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

FliteSpeechRenderer::~FliteSpeechRenderer()
{
    m_worker.waitForDone();
}

QCoro::Task<SpeechRenderer::Pcm> FliteSpeechRenderer::render(QString text, double stretch)
{
    auto promise = std::make_shared<QPromise<Pcm>>();
    QFuture<Pcm> future = promise->future();
    promise->start();
    m_worker.start([promise, text, stretch] {
        const FliteVoice::Wave wave = FliteVoice::render(text, stretch, "slt");
        promise->addResult(Pcm{wave.samples, wave.sampleRate > 0 ? wave.sampleRate : 16000});
        promise->finish();
    });
    co_return co_await future;
}
