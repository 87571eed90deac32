#pragma once

#include <QByteArray>
#include <QString>

// Decodes MP3 bytes, which may be several complete MPEG streams joined byte by byte (each with its
// own ID3 tag and Info frame), into one mono 16-bit stream at one fixed rate: every frame is
// resampled to that rate, so pieces encoded at different rates join without a change of pitch.
namespace Mp3Decoder {
inline constexpr int outputRate = 24000;
// Samples in native byte order; false with error set when no frame decodes.
bool decode(const QByteArray &mp3, QByteArray *samples, QString *error);
} // namespace Mp3Decoder
