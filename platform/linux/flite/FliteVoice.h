#pragma once

#include <QByteArray>
#include <QString>

// libflite's English voices, rendered synchronously. A voice keeps its settings (duration_stretch)
// in shared state: callers render from one thread at a time.
namespace FliteVoice {
struct Wave {
    QByteArray samples; // mono, signed 16-bit, native byte order
    int sampleRate = 0;
};
// voice: "slt" (female) or "rms" (male); stretch > 1 speaks slower.
Wave render(const QString &text, double stretch, const char *voice = "slt");

// The flite module's entry point, render() into out: the app loads the voices with the module the first
// time it speaks on the device, never at start (their data is megabytes of relocated pages).
using RenderEntry = void (*)(const QString &text, double stretch, const char *voice, Wave *out);
inline constexpr char moduleName[] = "flite";
inline constexpr char renderSymbol[] = "quorvane_flite_render_v1";
} // namespace FliteVoice
