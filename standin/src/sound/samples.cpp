/*
 * Translates wave format records into Format values and back, and raw sample bytes into
 * interleaved floats and back. Audio comes in through Decode, may have its channels or loudness
 * changed as floats, and goes out through Encode. Both pick an integer routine by sample width,
 * while float samples are copied as they are. The 16-bit encoder also serves the Recording
 * accessors at the end, and Clip goes the opposite way, making a Signal from 16-bit samples.
 */
#include "sound/samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace standin::sound {
namespace {

// Stands for Encoding::kUnknown in records. EncodingOf does not recognise it, so such a record
// reads back as kUnknown.
constexpr WORD kUnknownTag = 0x0092;
constexpr WORD kExtensionBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);

WORD TagOf(Encoding encoding) {
  return encoding == Encoding::kInteger ? WAVE_FORMAT_PCM
         : encoding == Encoding::kFloat ? WAVE_FORMAT_IEEE_FLOAT
                                        : kUnknownTag;
}

Encoding EncodingOf(DWORD tag) {
  return tag == WAVE_FORMAT_PCM          ? Encoding::kInteger
         : tag == WAVE_FORMAT_IEEE_FLOAT ? Encoding::kFloat
                                         : Encoding::kUnknown;
}

// The size of the most negative value, 32768 for two bytes. The largest positive value is 1 less,
// which EncodeIntegers allows for when it clamps.
template <int kBytes>
constexpr double kFullScale = static_cast<double>(int64_t{1} << (8 * kBytes - 1));

// Integers of any width are the upper bytes of a 32-bit one.
template <int kBytes>
void DecodeIntegers(const BYTE* bytes, std::span<float> samples) {
  for (size_t i = 0; i < samples.size(); ++i) {
    // Zeroed because the copy may fill fewer than four bytes. The shift then moves the sample's
    // sign bit to the top of the word: 16-bit 0x8000 becomes 0x80000000, which is -2^31 when
    // signed and -1.0 after scaling.
    uint32_t word = 0;
    std::memcpy(&word, bytes + i * kBytes, kBytes);
    samples[i] = static_cast<float>(static_cast<int32_t>(word << (32 - 8 * kBytes))) * 0x1p-31f;
  }
}

template <int kBytes>
void EncodeIntegers(std::span<const float> samples, BYTE* bytes) {
  for (size_t i = 0; i < samples.size(); ++i) {
    // Clamping has to come before the cast, which is undefined for values out of range. Adding 0.5
    // with the value's own sign makes the truncating cast round to nearest. At 16 bits, 1.0 gives
    // 32768, is clamped to 32767, becomes 32767.5 and is stored as 32767.
    const double value = std::clamp(samples[i] * kFullScale<kBytes>, -kFullScale<kBytes>, kFullScale<kBytes> - 1);
    const auto word = static_cast<int32_t>(value + std::copysign(0.5, value));
    std::memcpy(bytes + i * kBytes, &word, kBytes);
  }
}

std::vector<int16_t> ToInt16(std::span<const float> samples) {
  std::vector<int16_t> result(samples.size());
  EncodeIntegers<2>(samples, reinterpret_cast<BYTE*>(result.data()));
  return result;
}

}  // namespace

std::optional<Format> ReadFormat(const WAVEFORMATEX* record) {
  Format format{static_cast<int>(record->nSamplesPerSec), record->nChannels, record->wBitsPerSample,
                EncodingOf(record->wFormatTag)};
  if (record->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // Must precede the cast, since the fields read below lie beyond the end of a plain
    // WAVEFORMATEX.
    if (record->cbSize < kExtensionBytes) return std::nullopt;
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(record);
    format.extensible = true;
    format.encoding = EncodingOf(extensible->SubFormat.Data1);
    format.channel_mask = extensible->dwChannelMask;
  }
  // The derived fields must agree with the basic ones: at 48000 Hz with frames of 4 bytes, the
  // record has to state 192000 bytes per second.
  const bool consistent = format.frame_bytes() > 0 && record->nBlockAlign == format.frame_bytes() &&
                          record->nAvgBytesPerSec == record->nSamplesPerSec * record->nBlockAlign;
  return consistent ? std::optional(format) : std::nullopt;
}

WAVEFORMATEX* NewFormatRecord(const Format& format) {
  const WAVEFORMATEXTENSIBLE record = {
      .Format = {.wFormatTag = format.extensible ? WAVE_FORMAT_EXTENSIBLE : TagOf(format.encoding),
                 .nChannels = static_cast<WORD>(format.channels),
                 .nSamplesPerSec = static_cast<DWORD>(format.rate_hz),
                 .nAvgBytesPerSec = static_cast<DWORD>(format.rate_hz * format.frame_bytes()),
                 .nBlockAlign = static_cast<WORD>(format.frame_bytes()),
                 .wBitsPerSample = static_cast<WORD>(format.bits),
                 .cbSize = format.extensible ? kExtensionBytes : WORD{0}},
      .valid_bits = static_cast<WORD>(format.bits),
      .dwChannelMask = format.channel_mask,
      .SubFormat = {TagOf(format.encoding), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}};
  // The plain record is the first member of the extensible one, so copying fewer bytes yields a
  // valid plain record. The caller owns the memory and releases it with CoTaskMemFree.
  const size_t bytes = sizeof(WAVEFORMATEX) + record.Format.cbSize;
  return static_cast<WAVEFORMATEX*>(std::memcpy(CoTaskMemAlloc(bytes), &record, bytes));
}

void Decode(std::span<const BYTE> bytes, const Format& format, Samples& samples) {
  if (bytes.empty()) return;
  const size_t count = bytes.size() / (format.bits / 8);
  samples.resize(samples.size() + count);
  // Taken after the resize, which may move the samples.
  const std::span<float> added = std::span(samples).last(count);
  if (format.encoding == Encoding::kFloat) {
    std::memcpy(added.data(), bytes.data(), added.size_bytes());
  } else {
    (format.bits == 16   ? DecodeIntegers<2>
     : format.bits == 24 ? DecodeIntegers<3>
                         : DecodeIntegers<4>)(bytes.data(), added);
  }
}

void Encode(std::span<const float> samples, const Format& format, Bytes& bytes) {
  if (samples.empty()) return;
  // Counts bytes, where Decode counts samples: three samples at 24 bits add 9 bytes.
  const size_t count = samples.size() * (format.bits / 8);
  bytes.resize(bytes.size() + count);
  BYTE* added = std::span(bytes).last(count).data();
  if (format.encoding == Encoding::kFloat) {
    std::memcpy(added, samples.data(), count);
  } else {
    (format.bits == 16 ? EncodeIntegers<2> : format.bits == 24 ? EncodeIntegers<3> : EncodeIntegers<4>)(samples, added);
  }
}

void ChangeChannels(Samples& samples, int from_channels, int to_channels) {
  if (from_channels == to_channels) return;
  const size_t frames = samples.size() / from_channels;
  Samples changed(frames * to_channels);
  for (size_t i = 0; i < frames; ++i) {
    const float* from = &samples[i * from_channels];
    float* to = &changed[i * to_channels];
    // `changed` starts as zeros, so mono going to six channels is heard in the first two and
    // leaves the other four silent.
    if (from_channels == 1) {
      to[0] = to[1] = from[0];
    } else if (to_channels == 1) {
      to[0] = 0.5f * (from[0] + from[1]);
    } else {
      std::copy_n(from, std::min(from_channels, to_channels), to);
    }
  }
  samples = std::move(changed);
}

void Scale(Samples& samples, float gain) {
  if (gain == 1) return;
  for (float& sample : samples) sample *= gain;
}

}  // namespace standin::sound

namespace standin {

Format FloatMix(int rate_hz, int channels) {
  constexpr uint32_t kFrontCentre = 4;
  // Beyond mono the mask is the lowest `channels` bits, such as 3 for stereo and 63 for six
  // channels.
  return {rate_hz, channels, 32, Encoding::kFloat, true, channels == 1 ? kFrontCentre : (1U << channels) - 1};
}

Signal Clip(const std::vector<int16_t>& samples, int channels, bool looped) {
  const auto frames = static_cast<int64_t>(samples.size()) / channels;
  // Copies of the closure share one set of samples, which lives as long as the last of them.
  // `frame` must not be negative.
  return [=, shared = std::make_shared<const std::vector<int16_t>>(samples)](int64_t frame, int channel) {
    // An empty clip is silent even when looped, which also keeps the modulo below from dividing by
    // zero. A looped clip of 100 frames gives frame 50 when asked for frame 250.
    if (frame >= frames && (!looped || frames == 0)) return 0.0f;
    if (frame >= frames) frame %= frames;
    if (channels == 1) channel = 0;
    return channel < channels ? static_cast<float>((*shared)[frame * channels + channel]) / 32768 : 0.0f;
  };
}

std::vector<int16_t> Recording::Interleaved16() const { return sound::ToInt16(samples); }

std::vector<int16_t> Recording::Channel16(int channel) const {
  sound::Samples one;
  // Steps from frame to frame, so channel 1 of a stereo recording takes samples 1, 3, 5 and so on.
  // `channel` must be below `channels`.
  for (size_t i = channel; i < samples.size(); i += channels) one.push_back(samples[i]);
  return sound::ToInt16(one);
}

}  // namespace standin
