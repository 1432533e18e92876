/*
 * Turns the four bytes of an MPEG audio header into the format, length and duration of its frame.
 * ParseMpegFrameHeader splits the bit fields, rejects reserved values and free format, and only
 * then looks up the tables, so the checks are also what keeps the indices in range.
 */
#include "codec/file/mpeg_frame_header.h"

namespace varadid {
namespace {

// The values of the header's fields.
enum Version { kMpeg25, kReservedVersion, kMpeg2, kMpeg1 };
// Numbered against the layer names, so layer - kLayer3 picks row 0 for Layer III and row 2 for
// Layer I.
enum Layer { kReservedLayer, kLayer3, kLayer2, kLayer1 };
constexpr int kFreeBitRate = 0;
constexpr int kForbiddenBitRate = 15;
constexpr int kReservedSampleRate = 3;
constexpr int kSingleChannel = 3;
constexpr int kReservedEmphasis = 2;

// In kbit/s, for Layers III, II and I (ISO/IEC 11172-3 and 13818-3).
constexpr int16_t kMpeg1BitRates[3][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
};
constexpr int16_t kLowRateBitRates[3][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
};

int SampleRateHz(int version, int index) {
  constexpr int kMpeg1RatesHz[] = {44100, 48000, 32000};
  if (version == kMpeg1) return kMpeg1RatesHz[index];
  // 44100 becomes 22050 for MPEG-2 and 11025 for MPEG-2.5.
  return kMpeg1RatesHz[index] / (version == kMpeg2 ? 2 : 4);
}

int SamplesPerFrame(int version, int layer) {
  if (layer == kLayer1) return 384;
  return layer == kLayer3 && version != kMpeg1 ? 576 : 1152;
}

}  // namespace

std::optional<MpegFrameHeader> ParseMpegFrameHeader(std::span<const uint8_t> bytes) {
  // The sync pattern is eleven set bits: the whole first byte and the top three of the second.
  if (bytes.size() < kMpegHeaderBytes || bytes[0] != 0xFF || bytes[1] < 0xE0) return std::nullopt;
  const int version = (bytes[1] >> 3) & 3;
  const int layer = (bytes[1] >> 1) & 3;
  const int bit_rate_index = bytes[2] >> 4;
  const int sample_rate_index = (bytes[2] >> 2) & 3;
  const int padding_slots = (bytes[2] >> 1) & 1;
  const int mode = bytes[3] >> 6;
  const int emphasis = bytes[3] & 3;
  // A bit rate of 0 would divide by zero below; index 15, sample rate 3 and layer 0 would fall
  // outside the tables.
  if (version == kReservedVersion || layer == kReservedLayer || bit_rate_index == kFreeBitRate ||
      bit_rate_index == kForbiddenBitRate || sample_rate_index == kReservedSampleRate ||
      emphasis == kReservedEmphasis) {
    return std::nullopt;
  }

  const int kbit_per_s = (version == kMpeg1 ? kMpeg1BitRates : kLowRateBitRates)[layer - kLayer3][bit_rate_index];
  const int sample_rate_hz = SampleRateHz(version, sample_rate_index);
  const int slot_bytes = layer == kLayer1 ? 4 : 1;
  // MPEG-1 Layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418
  // with padding.
  const int length =
      SamplesPerFrame(version, layer) / 8 * kbit_per_s * 1000 / sample_rate_hz + padding_slots * slot_bytes;
  // One kbit/s is one bit per millisecond, so 417 * 8 / 128 gives 26 ms.
  return MpegFrameHeader{.sample_rate_hz = sample_rate_hz,
                         .channels = mode == kSingleChannel ? 1 : 2,
                         .length = static_cast<uint32_t>(length),
                         .duration_ms = length * 8 / kbit_per_s};
}

}  // namespace varadid
