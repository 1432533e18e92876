/*
 * Codes a frame's pulses in blocks, each as a binary tree of magnitude sums. The stream holds the
 * rate level, then the counts of the blocks, their splits, the low bits that halving removed, and
 * last the signs. The decoder has to read in this same order: a split needs its parent's sum, and
 * a sign is present only where the finished magnitude is not zero.
 */
#include "codec/speech/common/pulses.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "codec/speech/common/arithmetic.h"
#include "codec/speech/tables/symbol_models.h"

namespace varadid::speech {
namespace {

/// The encoder's pulses are 8-bit, so no block that it makes is halved more often.
constexpr int kMaxHalvings = 7;

/// The largest sum that the encoder allows over 16, 8, 4 and 2 samples.
constexpr std::array<int, kShellDepth> kSumLimits = {kMaxPulseCount, 12, 8, 6};

/// Fills in the inner nodes; false when one exceeds its limit.
bool SumUp(ShellBlock& block) {
  bool fits = true;
  // The tree is stored as a heap: node 1 is the root, and node n has the children 2n and 2n + 1.
  // Working from the deepest level up makes sure that both children are ready.
  for (int depth = kShellDepth - 1; depth >= 0; --depth) {
    for (int node = 1 << depth; node < 2 << depth; ++node) {
      block.sums[node] = Wrap16(block.sums[2 * node] + block.sums[2 * node + 1]);
      fits &= block.sums[node] <= kSumLimits[depth];
    }
  }
  return fits;
}

void EncodeSplits(SpeechRangeCoder& coder, const ShellBlock& block, int node, int depth) {
  if (depth == kShellDepth || block.sums[node] == 0) return;
  // Only the left child is sent, since the decoder gets the right one by subtraction: of a sum of
  // 5, a left part of 3 implies 2. An empty node needs no symbols at all.
  SpeechCodec_RangeEncode(coder, block.sums[2 * node], ShellModel(depth, block.sums[node]));
  EncodeSplits(coder, block, 2 * node, depth + 1);
  EncodeSplits(coder, block, 2 * node + 1, depth + 1);
}

void EncodeCount(SpeechRangeCoder& coder, const ShellBlock& block, int rate_level) {
  SpeechCodec_RangeEncode(coder, block.FirstSymbol(), PulseCountModel(rate_level));
  // Two halvings add an escape and then the count; without halvings the loop sends nothing, and
  // the first symbol stands alone.
  for (int left = block.halvings - 1; left >= 0; --left) {
    SpeechCodec_RangeEncode(coder, left > 0 ? kEscapeCount : block.count(), PulseCountModel(kRateLevels));
  }
}

void EncodeLowBits(SpeechRangeCoder& coder, std::span<const int8_t> pulses, int halvings) {
  for (const int8_t pulse : pulses) {
    // Highest bit first, so that the decoder can append them. A pulse of 13 halved twice goes
    // through the tree as 3 and sends 0, 1 here; decoding makes 3 into 6 and then 13.
    for (int bit = halvings - 1; bit >= 0; --bit) {
      SpeechCodec_RangeEncode(coder, (std::abs(pulse) >> bit) & 1, kLowBitModel);
    }
  }
}

// The count is the sum of the halved magnitudes, not of the final ones.
struct DecodedCount {
  int count;
  int halvings;
};

DecodedCount DecodeCount(SpeechRangeCoder& coder, int rate_level) {
  DecodedCount block = {SpeechCodec_RangeDecode(coder, PulseCountModel(rate_level)), 0};
  while (block.count == kEscapeCount) {
    // Too many escapes are reported through the coder's error field, not the return value.
    if (++block.halvings > kMaxHalvings) coder.error = kRangeSymbolOutsideCdf;
    block.count = SpeechCodec_RangeDecode(coder, PulseCountModel(kRateLevels));
  }
  return block;
}

void DecodeLowBits(SpeechRangeCoder& coder, std::span<int32_t> magnitudes, int halvings) {
  // This includes samples that the tree left at zero, because their low bits may still be set.
  for (int32_t& magnitude : magnitudes) {
    for (int bit = 0; bit < halvings; ++bit) magnitude = 2 * magnitude + SpeechCodec_RangeDecode(coder, kLowBitModel);
  }
}

template <typename T>
std::span<T> BlockOf(std::span<T> pulses, size_t block) {
  return pulses.subspan(block * kShellBlockLength, kShellBlockLength);
}

}  // namespace

// Halves the magnitudes until the sums at each depth are within their limits. Neighbours of 5 and
// 5 exceed the limit of 6 for a pair; one halving makes them 2 and 2, which passes if the rest of
// the block does. The loop ends because the shifted values reach zero at the latest.
ShellBlock MakeShellBlock(const int8_t* pulses) {
  ShellBlock block{};
  for (;; ++block.halvings) {
    for (int i = 0; i < kShellBlockLength; ++i) {
      // Shifts the original pulse each time, so the low bits sent later are exactly the ones
      // dropped here.
      block.sums[kShellBlockLength + i] = Wrap16(std::abs(pulses[i]) >> block.halvings);
    }
    if (SumUp(block)) return block;
  }
}

// Adds up the cost of signalling a level and of each block's first symbol under it. Symbols after
// an escape use one fixed model, so they cost the same at any level and are left out. The lowest
// level wins a tie.
int CheapestRateLevel(SignalType type, std::span<const ShellBlock> blocks) {
  std::array<int32_t, kRateLevels> bits_q6;
  for (int level = 0; level < kRateLevels; ++level) {
    bits_q6[level] = kRateLevelBitsQ6[type][level];
    for (const ShellBlock& block : blocks) bits_q6[level] += kPulseCountBitsQ6[level][block.FirstSymbol()];
  }
  return Wrap32(std::ranges::min_element(bits_q6) - bits_q6.begin());
}

void SpeechCodec_EncodePulses(SpeechRangeCoder& coder, const FrameParameters& frame, std::span<const int8_t> pulses) {
  std::array<ShellBlock, kMaxShellBlocks> storage;
  // The pulses must make up whole blocks, at most kMaxShellBlocks of them; samples beyond the last
  // whole block would get a sign but no magnitude.
  const auto blocks = std::span(storage).first(pulses.size() / kShellBlockLength);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = MakeShellBlock(BlockOf(pulses, i).data());

  const int rate_level = CheapestRateLevel(frame.signalType, blocks);
  SpeechCodec_RangeEncode(coder, rate_level, RateLevelModel(frame.signalType));
  for (const ShellBlock& block : blocks) EncodeCount(coder, block, rate_level);
  for (const ShellBlock& block : blocks) SpeechCodec_ShellEncode(coder, block);
  for (size_t i = 0; i < blocks.size(); ++i) EncodeLowBits(coder, BlockOf(pulses, i), blocks[i].halvings);
  SpeechCodec_EncodeSigns(coder, pulses, SignContext(frame, rate_level));
}

void SpeechCodec_ShellEncode(SpeechRangeCoder& coder, const ShellBlock& block) { EncodeSplits(coder, block, 1, 0); }

void SpeechCodec_EncodeSigns(SpeechRangeCoder& coder, std::span<const int8_t> pulses, int sign_context) {
  for (const int8_t pulse : pulses) {
    if (pulse != 0) SpeechCodec_RangeEncode(coder, pulse > 0, SignModel(sign_context));
  }
}

int SpeechCodec_DecodePulses(SpeechRangeCoder& coder, const FrameParameters& frame, std::span<int32_t> pulses) {
  std::array<DecodedCount, kMaxShellBlocks> storage;
  const auto blocks = std::span(storage).first(pulses.size() / kShellBlockLength);

  const int rate_level = SpeechCodec_RangeDecode(coder, RateLevelModel(frame.signalType));
  for (DecodedCount& block : blocks) block = DecodeCount(coder, rate_level);
  for (size_t i = 0; i < blocks.size(); ++i) SpeechCodec_ShellDecode(coder, blocks[i].count, BlockOf(pulses, i));
  // Must come before the signs: a magnitude can be 0 after the tree and become nonzero here.
  for (size_t i = 0; i < blocks.size(); ++i) DecodeLowBits(coder, BlockOf(pulses, i), blocks[i].halvings);
  SpeechCodec_DecodeSigns(coder, pulses, SignContext(frame, rate_level));
  return rate_level;
}

// Divides `count` over a span whose length is a power of two by halving the span, mirroring
// EncodeSplits. A count of zero fills the span without reading a symbol.
void SpeechCodec_ShellDecode(SpeechRangeCoder& coder, int count, std::span<int32_t> magnitudes) {
  if (count == 0 || magnitudes.size() == 1) {
    std::ranges::fill(magnitudes, count);
    return;
  }
  // The length gives the depth: 16 samples are depth 0, 8 are depth 1 and 2 are depth 3.
  const int depth = kShellDepth - std::countr_zero(magnitudes.size());
  const int first_half = SpeechCodec_RangeDecode(coder, ShellModel(depth, count));
  SpeechCodec_ShellDecode(coder, first_half, magnitudes.first(magnitudes.size() / 2));
  SpeechCodec_ShellDecode(coder, count - first_half, magnitudes.last(magnitudes.size() / 2));
}

void SpeechCodec_DecodeSigns(SpeechRangeCoder& coder, std::span<int32_t> pulses, int sign_context) {
  for (int32_t& pulse : pulses) {
    // Symbol 1 keeps the pulse positive and symbol 0 negates it, to match the `pulse > 0` that the
    // encoder sends.
    if (pulse > 0) pulse *= 2 * SpeechCodec_RangeDecode(coder, SignModel(sign_context)) - 1;
  }
}

}  // namespace varadid::speech
