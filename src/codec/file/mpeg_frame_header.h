#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varadid {

inline constexpr size_t kMpegHeaderBytes = 4;

/// What it takes to walk from one MPEG audio frame to the next, whatever their layer.
struct MpegFrameHeader {
  int sample_rate_hz;
  int channels;
  uint32_t length;  ///< Of the frame, with the header.
  int duration_ms;  ///< Rounded down.
};

/// The header at the start of `bytes`, if they begin with a valid one. Free format is not.
std::optional<MpegFrameHeader> ParseMpegFrameHeader(std::span<const uint8_t> bytes);

}  // namespace varadid
