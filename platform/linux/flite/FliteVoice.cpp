/*
 * Renders text to 16-bit samples with one of two flite voices, which are set up on first use and
 * shared by later calls; a failure gives back a default Wave.
 */
#include "FliteVoice.h"

#include <cstring>
#include <mutex>

extern "C" {
#include <flite/flite.h>
cst_voice *register_cmu_us_slt(const char *voxdir);
cst_voice *register_cmu_us_rms(const char *voxdir);
}

namespace FliteVoice {

namespace {
cst_voice *voiceNamed(const char *name)
{
    static std::once_flag initialised;
    static cst_voice *slt = nullptr;
    static cst_voice *rms = nullptr;
    // Registration runs once, even when threads arrive together, and the others wait for it.
    std::call_once(initialised, [] {
        flite_init();
        slt = register_cmu_us_slt(nullptr);
        rms = register_cmu_us_rms(nullptr);
    });
    // A name other than rms gets slt.
    return std::strcmp(name, "rms") == 0 ? rms : slt;
}
} // namespace

Wave render(const QString &text, double stretch, const char *voiceName)
{
    Wave out;
    cst_voice *voice = voiceNamed(voiceName);
    if (!voice)
        return out;
    feat_set_float(voice->features, "duration_stretch", float(stretch));
    const QByteArray utf8 = text.toUtf8();
    cst_wave *wave = flite_text_to_wave(utf8.constData(), voice);
    if (!wave)
        return out;
    out.sampleRate = cst_wave_sample_rate(wave);
    const int n = cst_wave_num_samples(wave) * cst_wave_num_channels(wave);
    // The samples are copied, as delete_wave() frees flite's own: 16000 of them make 32000 bytes.
    if (n > 0)
        out.samples = QByteArray(reinterpret_cast<const char *>(cst_wave_samples(wave)), qsizetype(n) * 2);
    delete_wave(wave);
    return out;
}

} // namespace FliteVoice
