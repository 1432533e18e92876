/*
 * Turns a prediction filter into line spectral frequencies by looking for the sign changes of two
 * polynomials along a cosine table. `SpeechEnc_LpcToNlsf` widens the filter and hands it to
 * `FindRoots`, which builds both halves and walks the table once, switching halves after each
 * root. `LocateRoot` then refines the position inside a step. If the table ends before `order`
 * roots are found, the filter is widened again and the walk restarts.
 */
#include "codec/speech/encoder/lpc_to_nlsf.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "codec/speech/common/arithmetic.h"
#include "codec/speech/common/lpc.h"
#include "codec/speech/common/nlsf.h"

namespace varadid::speech {
namespace {

constexpr int kMaxRetries = 30;
constexpr int kBisections = 3;

struct Polynomial {
  int degree;
  std::array<int32_t, kMaxLpcOrder / 2 + 1> q16;
};

/// From multiples of cos(n f) to powers of cos(f).
void SpeechEnc_NlsfPolyTransform(Polynomial& p) {
  // With y = 2cos(f), 2cos(2f) is y * y - 2, so at degree 2 the constant term loses twice the top
  // coefficient. Higher terms repeat this through the recurrence, from the top down.
  for (int k = 2; k <= p.degree; ++k) {
    for (int n = p.degree; n > k; --n) p.q16[n - 2] = WrappingSub32(p.q16[n - 2], p.q16[n]);
    p.q16[k - 2] = WrappingSub32(p.q16[k - 2], p.q16[k] << 1);
  }
}

/// The symmetric (`sign` 1) or antisymmetric (-1) half without its root at z = -sign.
Polynomial SpeechEnc_NlsfPolySetup(const WideLpc& lpc_q16, int order, int sign) {
  Polynomial p = {order / 2, {}};
  p.q16[p.degree] = kOneQ16;
  // Synthetic division: each coefficient needs the one above it, so k must fall. The order must be
  // even.
  for (int k = p.degree - 1; k >= 0; --k) {
    p.q16[k] = -lpc_q16[p.degree - k - 1] - sign * (lpc_q16[p.degree + k] + p.q16[k + 1]);
  }
  SpeechEnc_NlsfPolyTransform(p);
  return p;
}

int32_t SpeechEnc_NlsfPolyValue(const Polynomial& p, int32_t x_q12) {
  int32_t y_q16 = p.q16[p.degree];
  for (int n = p.degree - 1; n >= 0; --n) y_q16 = mlaww(p.q16[n], y_q16, x_q12 << 4);
  return y_q16;
}

// Zero counts as a crossing from either side, so a root exactly on a table entry is not passed
// over.
bool CrossesZero(int32_t from, int32_t to) { return (from <= 0 && to >= 0) || (from >= 0 && to <= 0); }

/// Where between two entries of the cosine table the root lies, from 0 to 256.
int32_t LocateRoot(const Polynomial& p, int step, int32_t y_low, int32_t y_high) {
  int32_t x_low = kCosineQ12[step];
  int32_t x_high = kCosineQ12[step + 1];
  int32_t fraction = 0;
  for (int i = 0; i < kBisections; ++i) {
    const int32_t x = rshr(x_low + x_high, 1);
    const int32_t y = SpeechEnc_NlsfPolyValue(p, x);
    if (CrossesZero(y_low, y)) {
      x_high = x;
      y_high = y;
    } else {
      x_low = x;
      y_low = y;
      fraction += 128 >> i;
    }
  }

  // The three halvings leave 32 positions, which a straight line divides: from 3000 to -1000,
  // `drop` is 4000 and the result is 98000 / 4000 = 24.
  constexpr int kRemainingBits = 8 - kBisections;
  const int64_t drop = int64_t{y_low} - y_high;
  // A large `y_low` would overflow when shifted left, so `drop` is shifted right instead; it is at
  // least as large as `y_low` here, so the divisor is not 0.
  if (Magnitude32(y_low) >= kOneQ16) return fraction + Wrap32(y_low / (drop >> kRemainingBits));
  return drop == 0 ? fraction : fraction + Wrap32(((y_low << kRemainingBits) + (drop >> 1)) / drop);
}

std::optional<Nlsfs> FindRoots(const WideLpc& lpc_q16, int order) {
  const Polynomial halves[] = {SpeechEnc_NlsfPolySetup(lpc_q16, order, 1), SpeechEnc_NlsfPolySetup(lpc_q16, order, -1)};
  Nlsfs nlsf_q15{};
  // If the symmetric half is already negative at the first entry, its first root counts as found
  // and stays at 0.
  int root = SpeechEnc_NlsfPolyValue(halves[0], kCosineQ12[0]) < 0 ? 1 : 0;
  int32_t y_low = SpeechEnc_NlsfPolyValue(halves[root], kCosineQ12[0]);

  for (int step = 0; step < kCosineSteps;) {
    const Polynomial& p = halves[root % 2];
    const int32_t y_high = SpeechEnc_NlsfPolyValue(p, kCosineQ12[step + 1]);
    if (!CrossesZero(y_low, y_high)) {
      y_low = y_high;
      ++step;
      continue;
    }
    nlsf_q15[root] = std::clamp<int32_t>((step << 8) + LocateRoot(p, step, y_low, y_high), 0, kInt16Max);
    if (++root == order) return nlsf_q15;
    // The other half may have a root within the same step. Each half starts positive and flips at each of its roots.
    y_low = root / 2 % 2 == 0 ? 4096 : -4096;
  }
  return std::nullopt;
}

}  // namespace

Nlsfs SpeechEnc_LpcToNlsf(WideLpc lpc_q16, int order) {
  for (int retry = 0; retry <= kMaxRetries; ++retry) {
    // The widening accumulates, as each retry starts from the filter the last one left.
    SpeechCodec_BwExpander32(lpc_q16, order, RetryChirpQ16(retry));
    if (const std::optional<Nlsfs> roots = FindRoots(lpc_q16, order)) return *roots;
  }
  Nlsfs flat_q15{};
  // For order 10 the spacing is 32768 / 11 = 2978, so the values run from 2978 to 29780.
  for (int k = 0; k < order; ++k) flat_q15[k] = (k + 1) * (kOneQ15 / (order + 1));
  return flat_q15;
}

}  // namespace varadid::speech
