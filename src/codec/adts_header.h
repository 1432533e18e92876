#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varadid {

inline constexpr size_t kAdtsHeaderBytes = 7;

/// Writes the header of one AAC-LC frame without CRC (ISO/IEC 13818-7), its length left at 0.
/// Returns the third byte, which holds the profile and the sampling frequency index.
uint8_t BuildAdtsHeader(std::span<uint8_t, kAdtsHeaderBytes> header, int sample_rate_hz, int channels);

/// Stores the length of a frame that has `payload_bytes` after its header.
void SetAdtsPayloadLength(std::span<uint8_t, kAdtsHeaderBytes> header, int payload_bytes);

}  // namespace varadid
