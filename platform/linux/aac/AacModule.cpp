// The aac module's one entry point, resolved by name when the first recording starts.
#include "AacFileWriter.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT AacWriter *quorvane_aac_writer_create_v1(int sampleRate)
{
    return new AacFileWriter(sampleRate);
}

static_assert(std::is_same_v<decltype(&quorvane_aac_writer_create_v1), AacWriterCreate>);
