#pragma once

#include "AiAnswers.h"

#include <QByteArray>

namespace standin {

// "/api/tts-preprocess": full collapses white space, summary keeps two sentences, podcast makes one
// turn per sentence (150 words at least); language by script, else by a vote of stop words.
Reply ttsPreprocessReply(const QJsonObject &body);
// "/api/tts-proxy": the on-device English voices (female or male after the voice id), as MP3.
Reply ttsProxyReply(const QJsonObject &body);

// Mono MP3 at outputRate (with its Info frame) of mono 16-bit samples at sampleRate.
QByteArray encodeMp3(const QByteArray &samples, int sampleRate, int outputRate = 16000);

} // namespace standin
