#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codec/speech/common/frame.h"
#include "codec/speech/common/range_coder.h"

/// The coding of a frame's excitation. Each block of 16 samples sends the sum of its magnitudes; the shell coder then
/// splits that count in two again and again down to single samples. A block with too many pulses is halved first and
/// sends the bits that this drops one by one. The signs come last.
namespace varadid::speech {

inline constexpr int kShellBlockLength = 16;
inline constexpr int kShellDepth = 4;
inline constexpr int kMaxShellBlocks = kMaxFrameLength / kShellBlockLength;
inline constexpr int kMaxPulseCount = 18;
inline constexpr int kEscapeCount = kMaxPulseCount + 1;  ///< Says that the block was halved once more.
inline constexpr int kRateLevels = 9;                    ///< The distributions of counts that a frame chooses from.

/// A block as the shell coder sees it.
struct ShellBlock {
  int count() const { return sums[1]; }
  int FirstSymbol() const { return halvings > 0 ? kEscapeCount : count(); }

  /// A binary tree: node n is the sum of nodes 2n and 2n + 1, and the last 16 nodes are the halved magnitudes.
  std::array<int16_t, 2 * kShellBlockLength> sums;
  int halvings;
};

/// Halves the magnitudes of 16 pulses until the shell coder can take them.
ShellBlock MakeShellBlock(const int8_t* pulses);

/// The rate level that codes the counts of these blocks in the fewest bits.
int CheapestRateLevel(SignalType type, std::span<const ShellBlock> blocks);

/// Which of the sign distributions applies.
constexpr int SignContext(const FrameParameters& frame, int rate_level) {
  return kRateLevels * (2 * frame.signalType + frame.quantOffsetType) + rate_level;
}

void SpeechCodec_EncodePulses(SpeechRangeCoder& coder, const FrameParameters& frame, std::span<const int8_t> pulses);
void SpeechCodec_ShellEncode(SpeechRangeCoder& coder, const ShellBlock& block);
void SpeechCodec_EncodeSigns(SpeechRangeCoder& coder, std::span<const int8_t> pulses, int sign_context);

/// Returns the frame's rate level.
int SpeechCodec_DecodePulses(SpeechRangeCoder& coder, const FrameParameters& frame, std::span<int32_t> pulses);
void SpeechCodec_ShellDecode(SpeechRangeCoder& coder, int count, std::span<int32_t> magnitudes);
void SpeechCodec_DecodeSigns(SpeechRangeCoder& coder, std::span<int32_t> pulses, int sign_context);

}  // namespace varadid::speech
