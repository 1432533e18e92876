#include "codec/file/mpeg_frame_header.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace varadid {
namespace {

/// What the four header bytes say, read field by field as the formats define them; nothing when they are no header.
std::optional<MpegFrameHeader> Expected(const std::array<uint8_t, 4>& b) {
  // In kbit/s by bit-rate index, for Layers I, II and III: ISO/IEC 11172-3, and 13818-3 for the low sampling
  // frequencies, where Layers II and III share one row.
  constexpr int kKbitRates[2][3][16] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
  };
  const int version = b[1] >> 3 & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1.
  const int layer = 4 - (b[1] >> 1 & 3);
  const int bit_rate_index = b[2] >> 4;
  const int rate_index = b[2] >> 2 & 3;
  const bool padded = b[2] >> 1 & 1;
  const int emphasis = b[3] & 3;
  if (b[0] != 0xFF || b[1] >> 5 != 7 || version == 1 || layer == 4 || bit_rate_index == 0 || bit_rate_index == 15 ||
      rate_index == 3 || emphasis == 2) {
    return std::nullopt;
  }
  const int kbit_s = kKbitRates[version != 3][layer - 1][bit_rate_index];
  const int rate_hz = (version == 3   ? std::array{44100, 48000, 32000}
                       : version == 2 ? std::array{22050, 24000, 16000}
                                      : std::array{11025, 12000, 8000})[rate_index];
  const int coefficient = layer == 1 ? 48 : layer == 2 || version == 3 ? 144 : 72;
  const auto length = static_cast<int>(coefficient * kbit_s * 1000.0 / rate_hz) + (padded ? layer == 1 ? 4 : 1 : 0);
  return MpegFrameHeader{.sample_rate_hz = rate_hz,
                         .channels = b[3] >> 6 == 3 ? 1 : 2,
                         .length = static_cast<uint32_t>(length),
                         .duration_ms = static_cast<int>(length * 8.0 / kbit_s)};
}

// Every second and third byte, with each channel mode and emphasis and the other bits of the fourth varied.
TEST(MpegFrameHeader, ReadsEveryVersionLayerRateBitRateAndModeAsTheFormatsSay) {
  int headers = 0, mismatches = 0;
  for (const uint8_t first : {0xFF, 0xFE, 0x7F}) {
    for (int second = 0; second < 256; ++second) {
      for (int third = 0; third < 256; ++third) {
        for (const uint8_t fourth : {0x00, 0x31, 0x42, 0x87, 0xC4, 0xF9, 0x0E, 0x4B, 0xB6, 0xCF, 0x73, 0x8D}) {
          const std::array<uint8_t, 4> bytes = {first, static_cast<uint8_t>(second), static_cast<uint8_t>(third),
                                                fourth};
          const std::optional<MpegFrameHeader> expected = Expected(bytes);
          const std::optional<MpegFrameHeader> parsed = ParseMpegFrameHeader(bytes);
          headers += expected.has_value();
          const bool same =
              expected.has_value() == parsed.has_value() &&
              (!expected ||
               (parsed->sample_rate_hz == expected->sample_rate_hz && parsed->channels == expected->channels &&
                parsed->length == expected->length && parsed->duration_ms == expected->duration_ms));
          if (!same && ++mismatches <= 5) {
            ADD_FAILURE() << std::hex << "header " << +bytes[0] << " " << second << " " << third << " " << +fourth;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Versions, layers, protection, bit rates, rates, padding, private bit and the fourth bytes without reserved
  // emphasis.
  EXPECT_EQ(headers, 3 * 3 * 2 * 14 * 3 * 2 * 2 * 9);

  const uint8_t short_of_a_header[] = {0xFF, 0xFB, 0x90};
  EXPECT_EQ(ParseMpegFrameHeader(short_of_a_header), std::nullopt);
}

}  // namespace
}  // namespace varadid
