// The flite module's one entry point, resolved by name on the first on-device rendering.
#include "FliteVoice.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT void quorvane_flite_render_v1(const QString &text, double stretch, const char *voice,
                                                       FliteVoice::Wave *out)
{
    *out = FliteVoice::render(text, stretch, voice);
}

static_assert(std::is_same_v<decltype(&quorvane_flite_render_v1), FliteVoice::RenderEntry>);
