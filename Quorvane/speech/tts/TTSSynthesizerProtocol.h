#pragma once

#include "ProcessedText.h"
#include "TTSVoice.h"
#include "platform/CancelToken.h"

#include <QByteArray>
#include <QStringList>
#include <QCoro/QCoroTask>

// A speech provider: the audio of a prepared text in a voice. The on-device provider answers with
// the marker ("APPLE_TTS:<language>:<text>"), which the caller speaks live instead of playing.
class TTSSynthesizerProtocol {
public:
    virtual ~TTSSynthesizerProtocol() = default;
    virtual TTSProvider provider() const = 0;
    virtual QStringList supportedLanguages() const = 0;
    virtual QCoro::Task<QByteArray> synthesize(ProcessedText text, TTSVoice voice, CancelToken::Ptr cancel = {}) = 0;
    virtual bool isAvailable() const = 0;
};

namespace TTSMarker {
inline constexpr const char *prefix = "APPLE_TTS:";
QByteArray make(const QString &language, const QString &text);
// Whether the bytes are UTF-8 text starting with the marker prefix.
bool isMarker(const QByteArray &data);
} // namespace TTSMarker

// The ten languages both providers list.
QStringList ttsSupportedLanguages();

// The on-device provider: no audio, only the marker.
class OnDeviceTTSProvider final : public TTSSynthesizerProtocol {
public:
    TTSProvider provider() const override { return TTSProvider::onDevice; }
    QStringList supportedLanguages() const override { return ttsSupportedLanguages(); }
    QCoro::Task<QByteArray> synthesize(ProcessedText text, TTSVoice voice, CancelToken::Ptr cancel = {}) override;
    bool isAvailable() const override { return true; }
};
