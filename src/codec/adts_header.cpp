#include "codec/adts_header.h"

#include <algorithm>
#include <array>

namespace varadid {
namespace {

uint32_t SamplingFrequencyIndex(int sample_rate_hz) {
  constexpr std::array kRatesHz = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  constexpr int kToleranceHz = 1000;
  const auto fits = [&](int rate_hz) { return rate_hz - kToleranceHz <= sample_rate_hz; };
  return static_cast<uint32_t>(std::ranges::find_if(kRatesHz, fits) - kRatesHz.begin());
}

}  // namespace

uint8_t BuildAdtsHeader(std::span<uint8_t, kAdtsHeaderBytes> header, int sample_rate_hz, int channels) {
  constexpr uint32_t kProfileLowComplexity = 1;
  const uint32_t configuration = static_cast<uint32_t>(channels) & 7;
  header[0] = 0xFF;  // Sync word,
  header[1] = 0xF1;  // MPEG-4, layer 0, no CRC.
  header[2] = static_cast<uint8_t>(kProfileLowComplexity << 6 | SamplingFrequencyIndex(sample_rate_hz) << 2 |
                                   configuration >> 2);
  header[3] = static_cast<uint8_t>(configuration << 6);
  header[4] = 0;
  header[5] = 0x1F;  // Buffer fullness 0x7FF (variable rate),
  header[6] = 0xFC;  // one raw data block.
  return header[2];
}

void SetAdtsPayloadLength(std::span<uint8_t, kAdtsHeaderBytes> header, int payload_bytes) {
  const uint32_t length = static_cast<uint32_t>(payload_bytes) + uint32_t{kAdtsHeaderBytes};  // 13 bits: 2, 8 and 3.
  header[3] = static_cast<uint8_t>((header[3] & 0xFCU) | (length >> 11 & 0x03U));
  header[4] = static_cast<uint8_t>(length >> 3);
  header[5] = static_cast<uint8_t>((header[5] & 0x1FU) | length << 5);
}

}  // namespace varadid
