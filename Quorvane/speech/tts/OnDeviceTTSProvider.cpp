/*
 * Produces a marker instead of audio for the on-device voice: synthesize packs language and speech
 * text behind a prefix, and isMarker lets a consumer tell such bytes from real sound.
 */
#include "TTSSynthesizerProtocol.h"

#include "ai/AIClient.h"
#include "platform/Log.h"

#include <QStringDecoder>

namespace TTSMarker {

QByteArray make(const QString &language, const QString &text)
{
    return QByteArray(prefix) + language.toUtf8() + ':' + text.toUtf8();
}

bool isMarker(const QByteArray &data)
{
    if (!data.startsWith(prefix))
        return false;
    // Decoding must run before hasError is asked. Invalid UTF-8 means no marker, so binary data
    // that merely starts with the prefix bytes is not mistaken for one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    return !decoder.hasError() && text.startsWith(QLatin1String(prefix));
}

} // namespace TTSMarker

QStringList ttsSupportedLanguages()
{
    return {QStringLiteral("en"), QStringLiteral("it"), QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("de"),
            QStringLiteral("pt"), QStringLiteral("nl"), QStringLiteral("pl"), QStringLiteral("ja"), QStringLiteral("zh")};
}

QCoro::Task<QByteArray> OnDeviceTTSProvider::synthesize(ProcessedText text, TTSVoice, CancelToken::Ptr)
{
    qCInfo(lcTts, "Synthesizing %ld chars with the on-device voice", long(countCharacters(text.speechText)));
    qCInfo(lcTts, "On-device voice prepared for language: %s", logText(text.detectedLanguage).constData());
    co_return TTSMarker::make(text.detectedLanguage, text.speechText);
}
