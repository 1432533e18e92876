#include "codec/speech/tables/codebooks.h"

#include "signal/constexpr_math.h"

namespace varadid::speech {
namespace {

namespace math = vozerididozirar::constexpr_math;

constexpr int16_t kRates0Q6[] = {26, 236, 321, 325, 339, 344, 362, 379, 412, 418};
constexpr int16_t kRates1Q6[] = {88,  231, 237, 244, 300, 309, 313, 324, 325, 341,
                                 346, 351, 352, 352, 354, 356, 367, 393, 396, 406};
constexpr int16_t kRates2Q6[] = {238, 248, 255, 257, 258, 274, 284, 311, 317, 326, 326, 327, 339, 349,
                                 350, 351, 352, 355, 358, 366, 371, 379, 383, 387, 388, 393, 394, 394,
                                 407, 409, 412, 412, 413, 422, 426, 432, 434, 449, 454, 455};

/// The distribution in which each symbol has the probability 2^-rate.
template <size_t kSize>
struct CdfOfRates {
  constexpr explicit CdfOfRates(const int16_t (&rates_q6)[kSize]) {
    std::array<double, kSize + 1> sums{};
    for (size_t i = 0; i < kSize; ++i) sums[i + 1] = sums[i] + math::Exp2(rates_q6[i] / -64.0);
    for (size_t i = 0; i <= kSize; ++i) {
      cdf[i] = static_cast<uint16_t>(math::Round(kCdfTotal * sums[i] / sums[kSize]));
      if (cdf[i] <= kCdfTotal / 2) median = static_cast<int>(i);
    }
  }

  constexpr SymbolModel model() const { return {cdf.data(), median}; }

  std::array<uint16_t, kSize + 1> cdf{};
  int median = 0;
};

constexpr CdfOfRates kCdf0(kRates0Q6);
constexpr CdfOfRates kCdf1(kRates1Q6);
constexpr CdfOfRates kCdf2(kRates2Q6);

}  // namespace

constinit const std::array<LtpCodebook, 3> kLtpCodebooks = {{
    {kLtpVectors0, kRates0Q6, kCdf0.model()},
    {kLtpVectors1, kRates1Q6, kCdf1.model()},
    {kLtpVectors2, kRates2Q6, kCdf2.model()},
}};

}  // namespace varadid::speech
