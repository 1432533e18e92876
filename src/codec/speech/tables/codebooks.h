#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codec/speech/common/frame.h"
#include "codec/speech/common/nlsf.h"
#include "codec/speech/common/range_coder.h"

/// The vector quantisers. tools/speech_tables trains their vectors and writes them to generated/.
namespace varadid::speech {

/// By order (10, 16) and signal type.
extern const NlsfCodebook kNlsfCodebooks[2][2];

inline const NlsfCodebook& NlsfCodebookFor(int order, SignalType type) {
  return kNlsfCodebooks[order == kMaxLpcOrder][type];
}

struct LtpCodebook {
  std::span<const LtpTapsQ14> vectorsQ14;
  const int16_t* ratesQ6;  ///< The bits that each costs.
  SymbolModel model;
};

/// By periodicity index: a more periodic frame gains more from a finer codebook.
extern const std::array<LtpCodebook, 3> kLtpCodebooks;

extern const LtpTapsQ14 kLtpVectors0[10];
extern const LtpTapsQ14 kLtpVectors1[20];
extern const LtpTapsQ14 kLtpVectors2[40];

inline constexpr std::array<int32_t, 3> kLtpScalesQ14 = {15565, 11469, 8192};  // 0.95, 0.7, 0.5

}  // namespace varadid::speech
