#pragma once

#include <opus.h>
#include <ravoaudio/audio_codec.h>

namespace varadid {

/// The longest Opus packet, 120 ms, in samples per channel at 48000 Hz.
inline constexpr int kMaxOpusPacketSamples = 5760;

/// The library's code for frames of `frame_ms` (2 stands for 2.5); OPUS_FRAMESIZE_ARG when it has none.
int OpusFrameDurationCode(int frame_ms);

/// Takes over the fields that both Opus encoders let a caller set.
void AdoptOpusSettings(const CodecParameter& wanted, CodecParameter& settings);

}  // namespace varadid
