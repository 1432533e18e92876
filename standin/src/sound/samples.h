// Formats and their conversions. Inside the sound system all audio is interleaved floats.
#pragma once

#include <mmreg.h>
#include <standin/sound_system.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace standin::sound {

using Samples = std::vector<float>;
using Bytes = std::vector<BYTE>;

/// Nothing for a record that contradicts itself.
std::optional<Format> ReadFormat(const WAVEFORMATEX* record);
/// A record in task memory, no longer than the format needs.
WAVEFORMATEX* NewFormatRecord(const Format& format);

/// Both append to their last argument.
void Decode(std::span<const BYTE> bytes, const Format& format, Samples& samples);
void Encode(std::span<const float> samples, const Format& format, Bytes& bytes);

/// Mono is spread over left and right, and made from their mean; otherwise channels keep their places.
void ChangeChannels(Samples& samples, int from_channels, int to_channels);

void Scale(Samples& samples, float gain);

}  // namespace standin::sound
