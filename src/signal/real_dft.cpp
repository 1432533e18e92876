#include "signal/real_dft.h"

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vozerididozirar {
namespace {

// The words of the work area.
constexpr int kTwiddleFloats = 0;
constexpr int kCosineFloats = 1;
constexpr int kReversalScratch = 2;

/// Puts `points` complex values into bit-reversed order. An index is cut into a high and a low field of equal width,
/// with one bit between them if the width is odd; reversal swaps the fields, so only one field needs a table.
void BitReverse(float* a, int points, int* reversed_field) {
  const int bits = std::countr_zero(static_cast<unsigned>(points));
  const int field_values = 1 << (bits / 2);
  const int high_unit = points / field_values;
  reversed_field[0] = 0;
  for (int i = 1; i < field_values; ++i) reversed_field[i] = (reversed_field[i / 2] + (i % 2) * field_values) / 2;

  for (int middle = 0; middle < high_unit; middle += field_values) {
    for (int j = 1; j < field_values; ++j) {
      for (int k = 0; k < j; ++k) {
        float* const first = a + 2 * (j * high_unit + middle + reversed_field[k]);
        std::swap_ranges(first, first + 2, a + 2 * (k * high_unit + middle + reversed_field[j]));
      }
    }
  }
}

/// A quarter turn of the unit circle in bit-reversed order, which makes the table of a shorter transform a prefix.
void EnsureTwiddles(int n, int* work_area, float* tables) {
  if (n <= 4 * work_area[kTwiddleFloats]) return;
  work_area[kTwiddleFloats] = n / 4;
  work_area[kCosineFloats] = 1;  // The cosines follow the twiddles, which have just grown over them.
  const int count = n / 8;
  if (count == 0) return;
  for (int j = 0; j < count; ++j) {
    const double angle = std::numbers::pi / 2 * j / count;
    tables[2 * j] = static_cast<float>(std::cos(angle));
    tables[2 * j + 1] = static_cast<float>(std::sin(angle));
  }
  BitReverse(tables, count, work_area + kReversalScratch);
}

/// Half the cosine over a quarter turn; read backwards it is half the sine.
void EnsureCosines(int n, int* work_area, float* cosines) {
  if (n <= 4 * work_area[kCosineFloats]) return;
  const int count = n / 4;
  work_area[kCosineFloats] = count;
  cosines[0] = std::numbers::sqrt2_v<float> / 2;
  for (int j = 1; j < count; ++j) cosines[j] = static_cast<float>(std::cos(std::numbers::pi / 2 * j / count) / 2);
}

// Below, a vector holds two complex values. kSign is that of the transform's exponent.

/// Multiplies by kSign * i.
template <int kSign>
__m128 QuarterTurn(__m128 x) {
  const __m128 negate = kSign > 0 ? _mm_setr_ps(-0.0F, 0, -0.0F, 0) : _mm_setr_ps(0, -0.0F, 0, -0.0F);
  return _mm_xor_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)), negate);
}

/// Multiplies by `w`, or by its conjugate for a negative sign.
template <int kSign>
__m128 Turn(__m128 x, __m128 w) {
  const __m128 cosine = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128 sine = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
  return _mm_add_ps(_mm_mul_ps(x, cosine), _mm_mul_ps(QuarterTurn<kSign>(x), sine));
}

/// The four legs of two radix-4 butterflies.
struct Legs {
  __m128 x0, x1, x2, x3;
};

/// Two decimation-in-frequency butterflies side by side, for legs in bit-reversed order.
template <int kSign>
class Radix4Butterfly {
 public:
  explicit Radix4Butterfly(__m128 twiddle) : w1_(twiddle), w2_(Turn<1>(w1_, w1_)), w3_(Turn<1>(w2_, w1_)) {}

  Legs operator()(const Legs& in) const {
    const __m128 sum01 = _mm_add_ps(in.x0, in.x1);
    const __m128 sum23 = _mm_add_ps(in.x2, in.x3);
    const __m128 difference01 = _mm_sub_ps(in.x0, in.x1);
    const __m128 difference23 = QuarterTurn<kSign>(_mm_sub_ps(in.x2, in.x3));
    return {_mm_add_ps(sum01, sum23), Turn<kSign>(_mm_add_ps(difference01, difference23), w1_),
            Turn<kSign>(_mm_sub_ps(sum01, sum23), w2_), Turn<kSign>(_mm_sub_ps(difference01, difference23), w3_)};
  }

 private:
  __m128 w1_, w2_, w3_;
};

/// Here the legs of a butterfly are neighbours, so a vector takes its two values from two blocks of four points.
template <int kSign>
void FirstRadix4Pass(float* a, int points, const float* twiddles) {
  const int next = points > 4 ? 1 : 0;  // A lone block is paired with itself.
  for (int block = 0; block < points / 4; block += 2) {
    float* const left = a + 8 * block;
    float* const right = left + 8 * next;
    const float* const w = twiddles + 2 * block;
    const __m128 left01 = _mm_loadu_ps(left);
    const __m128 left23 = _mm_loadu_ps(left + 4);
    const __m128 right01 = _mm_loadu_ps(right);
    const __m128 right23 = _mm_loadu_ps(right + 4);
    const Radix4Butterfly<kSign> butterfly(_mm_setr_ps(w[0], w[1], w[2 * next], w[2 * next + 1]));
    const Legs out = butterfly({_mm_movelh_ps(left01, right01), _mm_movehl_ps(right01, left01),
                                _mm_movelh_ps(left23, right23), _mm_movehl_ps(right23, left23)});
    _mm_storeu_ps(left, _mm_movelh_ps(out.x0, out.x1));
    _mm_storeu_ps(left + 4, _mm_movelh_ps(out.x2, out.x3));
    _mm_storeu_ps(right, _mm_movehl_ps(out.x1, out.x0));
    _mm_storeu_ps(right + 4, _mm_movehl_ps(out.x3, out.x2));
  }
}

/// Butterflies whose legs are `span` points apart; all those of one block share a twiddle.
template <int kSign>
void Radix4Pass(float* a, int points, int span, const float* twiddles) {
  const int stride = 2 * span;
  const float* w = twiddles;
  for (float* block = a; block < a + 2 * points; block += 4 * stride, w += 2) {
    const Radix4Butterfly<kSign> butterfly(_mm_setr_ps(w[0], w[1], w[0], w[1]));
    for (float* p = block; p < block + stride; p += 4) {
      const Legs out = butterfly(
          {_mm_loadu_ps(p), _mm_loadu_ps(p + stride), _mm_loadu_ps(p + 2 * stride), _mm_loadu_ps(p + 3 * stride)});
      _mm_storeu_ps(p, out.x0);
      _mm_storeu_ps(p + stride, out.x1);
      _mm_storeu_ps(p + 2 * stride, out.x2);
      _mm_storeu_ps(p + 3 * stride, out.x3);
    }
  }
}

void SumAndDifference(float& a, float& b) {
  const float difference = a - b;
  a += b;
  b = difference;
}

template <int kSign>
void TransformComplex(float* a, int points, int* work_area, const float* twiddles) {
  int span = 1;
  if (points >= 4) {
    BitReverse(a, points, work_area + kReversalScratch);
    FirstRadix4Pass<kSign>(a, points, twiddles);
    for (span = 4; 4 * span <= points; span *= 4) Radix4Pass<kSign>(a, points, span, twiddles);
  }
  if (span < points) {  // An odd power of two ends with a radix-2 stage, which needs no twiddles.
    for (int i = 0; i < points; ++i) SumAndDifference(a[i], a[i + points]);
  }
}

/// Converts the spectrum of n / 2 complex values to that of the same n floats taken as real samples, or for a negative
/// sign back. Bins k and n / 2 - k depend on each other only; bin n / 4 is the same in both.
template <int kSign>
void ExchangeMirroredBins(float* a, int n, const float* cosines, int cosine_count) {
  const int step = 4 * cosine_count / n;
  for (int k = 1; k < n / 4; ++k) {
    float* const bin = a + 2 * k;
    float* const mirror = a + n - 2 * k;
    const float weight_re = 0.5F - cosines[cosine_count - k * step];
    const float weight_im = kSign * cosines[k * step];
    const float odd_re = bin[0] - mirror[0];
    const float odd_im = bin[1] + mirror[1];
    const float change_re = weight_re * odd_re - weight_im * odd_im;
    const float change_im = weight_re * odd_im + weight_im * odd_re;
    bin[0] -= change_re;
    bin[1] -= change_im;
    mirror[0] += change_re;
    mirror[1] -= change_im;
  }
}

}  // namespace

void SplitRadix_RealDft(int n, int direction, float* a, int* work_area, float* tables) {
  EnsureTwiddles(n, work_area, tables);
  float* const cosines = tables + work_area[kTwiddleFloats];
  EnsureCosines(n, work_area, cosines);

  if (direction >= 0) {
    TransformComplex<1>(a, n / 2, work_area, tables);
    ExchangeMirroredBins<1>(a, n, cosines, work_area[kCosineFloats]);
    SumAndDifference(a[0], a[1]);
  } else {
    a[1] = (a[0] - a[1]) / 2;
    a[0] -= a[1];
    ExchangeMirroredBins<-1>(a, n, cosines, work_area[kCosineFloats]);
    TransformComplex<-1>(a, n / 2, work_area, tables);
  }
}

void SplitRadix_ComplexDft(int n, int direction, float* a, int* work_area, float* tables) {
  EnsureTwiddles(n, work_area, tables);
  (direction >= 0 ? TransformComplex<1> : TransformComplex<-1>)(a, n / 2, work_area, tables);
}

}  // namespace vozerididozirar
