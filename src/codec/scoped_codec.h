#pragma once

#include <ravoaudio/audio_decoder.h>
#include <ravoaudio/audio_encoder.h>

#include "system/freed_by.h"

namespace varadid {

/// Owners of what the codec factory makes. They end it with Release(), which some codecs override.
using ScopedEncoder = vozerididozirar::FreedBy<IAudioEncoder, &IAudioEncoder::Release>;
using ScopedDecoder = vozerididozirar::FreedBy<IAudioDecoder, &IAudioDecoder::Release>;

}  // namespace varadid
