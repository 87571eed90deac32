#pragma once

#include "AiAnswers.h"

#include <QByteArray>
#include <optional>
#include <string>

namespace standin {

// The audio of a container (an .m4a, or anything libavformat reads) as 16 kHz mono 16-bit samples;
// none when it holds no decodable audio.
std::optional<QByteArray> decodeToSpeechPcm(const QByteArray &container);

// What a container's first audio stream holds; none when nothing in it can be read.
struct AudioInfo {
    std::string codec;
    int channels = 0;
    int sampleRate = 0;
};
std::optional<AudioInfo> probeAudio(const QByteArray &container);

// English words heard in 16 kHz mono 16-bit samples ("" when nothing is heard). One recogniser,
// built on first use and shared behind a lock; none when its model cannot be loaded.
std::optional<std::string> recognizeSpeech(const QByteArray &pcm16k);

// "/api/stt-transcribe", given the uploaded "file" part: 200 {"text"}, 400 for undecodable audio.
Reply sttTranscribeReply(const std::string &audio);

} // namespace standin
