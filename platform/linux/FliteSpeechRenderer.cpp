#include "FliteSpeechRenderer.h"

#include "platform/Log.h"

#include <QFuture>
#include <QPromise>
#include <QCoro/QCoroFuture>

FliteSpeechRenderer::FliteSpeechRenderer(const QString &moduleDirectory)
    : m_flite(QLatin1String(FliteVoice::moduleName), moduleDirectory)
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
    // The pool is drained before this object goes, so the worker may use it.
    m_worker.start([this, promise, text, stretch] {
        promise->addResult(renderNow(text, stretch));
        promise->finish();
    });
    co_return co_await future;
}

SpeechRenderer::Pcm FliteSpeechRenderer::renderNow(const QString &text, double stretch)
{
    if (!m_render) {
        m_render = reinterpret_cast<FliteVoice::RenderEntry>(m_flite.resolve(FliteVoice::renderSymbol));
        // No samples: the player says it could not play, and the reading ends.
        if (!m_render) {
            qCCritical(lcTts, "On-device voice unavailable: %s", qPrintable(m_flite.error()));
            return Pcm{};
        }
    }
    FliteVoice::Wave wave;
    m_render(text, stretch, "slt", &wave);
    return Pcm{wave.samples, wave.sampleRate > 0 ? wave.sampleRate : 16000};
}
