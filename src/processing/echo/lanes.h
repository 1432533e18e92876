#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "processing/echo/spectrum.h"
#include "signal/sum_lanes.h"

// A kernel is written once, for "the bins at hand". With OneBin that is a float and the kernel is portable; with
// FourBins it is an SSE2 register. The compiler supplies the arithmetic operators for both.

namespace vozerididozirar::echo_canceller {

struct OneBin {
  using Value = float;
  static constexpr int kWidth = 1;
  int first;

  Value Load(const PerBin& bins) const { return bins[first]; }
  void Store(PerBin& bins, Value value) const { bins[first] = value; }

  static Value Broadcast(float x) { return x; }
  static Value Min(Value a, Value b) { return std::min(a, b); }
  static Value Max(Value a, Value b) { return std::max(a, b); }
  static Value Sqrt(Value x) { return std::sqrt(x); }
  static Value IfGreater(Value a, Value b, Value then, Value otherwise) { return a > b ? then : otherwise; }
  static Value Pow(Value x, Value exponent) { return std::pow(x, exponent); }
  static float Sum(Value x) { return x; }
};

struct FourBins {
  using Value = __m128;
  static constexpr int kWidth = 4;
  int first;

  Value Load(const PerBin& bins) const { return _mm_loadu_ps(&bins[first]); }
  void Store(PerBin& bins, Value value) const { _mm_storeu_ps(&bins[first], value); }

  static Value Broadcast(float x) { return _mm_set1_ps(x); }
  static Value Min(Value a, Value b) { return _mm_min_ps(a, b); }
  static Value Max(Value a, Value b) { return _mm_max_ps(a, b); }
  static Value Sqrt(Value x) { return _mm_sqrt_ps(x); }
  static Value IfGreater(Value a, Value b, Value then, Value otherwise) {
    const Value greater = _mm_cmpgt_ps(a, b);
    return _mm_or_ps(_mm_and_ps(greater, then), _mm_andnot_ps(greater, otherwise));
  }
  /// An approximation, good to about 0.2%, for x >= 0.
  static Value Pow(Value x, Value exponent) { return Exp2(exponent * Log2(x)); }
  static float Sum(Value x) { return SumLanes(x); }

 private:
  static constexpr int kMantissaBits = 23;
  static constexpr int kExponentBias = 127;

  /// The float's exponent, plus a polynomial in its mantissa.
  static Value Log2(Value x) {
    const __m128i bits = _mm_castps_si128(x);
    const __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, kMantissaBits), _mm_set1_epi32(kExponentBias));
    const __m128i fraction = _mm_and_si128(bits, _mm_set1_epi32((1 << kMantissaBits) - 1));
    const Value mantissa = _mm_or_ps(_mm_castsi128_ps(fraction), Broadcast(1));
    Value slope = Broadcast(-0.034436006F);
    for (const float c : {0.31821337F, -1.2315303F, 2.5988452F, -3.324199F, 3.11579F}) slope = slope * mantissa + c;
    return slope * (mantissa - 1.0F) + _mm_cvtepi32_ps(exponent);
  }

  /// The whole part becomes a float's exponent; a parabola stands in for the rest.
  static Value Exp2(Value y) {
    y = Max(Min(y, Broadcast(129)), Broadcast(-126.99999F));
    const __m128i whole = _mm_cvtps_epi32(y - 0.5F);
    const Value rest = y - _mm_cvtepi32_ps(whole);
    const __m128i scale = _mm_slli_epi32(_mm_add_epi32(whole, _mm_set1_epi32(kExponentBias)), kMantissaBits);
    return ((0.33718944F * rest + 0.6576363F) * rest + 1.0017247F) * _mm_castsi128_ps(scale);
  }
};

/// Calls `step` with the lanes of every bin. The last bin is the odd one out, and always goes alone.
template <typename Lanes, typename Step>
void ForEachBin(Step step) {
  for (int bin = 0; bin < kLastBin; bin += Lanes::kWidth) step(Lanes{bin});
  step(OneBin{kLastBin});
}

/// The sum of what `term` returns for the lanes of every bin.
template <typename Lanes, typename Term>
float SumOverBins(Term term) {
  auto sum = Lanes::Broadcast(0);
  for (int bin = 0; bin < kLastBin; bin += Lanes::kWidth) sum += term(Lanes{bin});
  return Lanes::Sum(sum) + term(OneBin{kLastBin});
}

template <typename Lanes>
struct Complex {
  using Value = typename Lanes::Value;
  Value re;
  Value im;

  Value power() const { return re * re + im * im; }
  Complex conjugate() const { return {re, -im}; }
  Complex Scaled(Value factor) const { return {re * factor, im * factor}; }
  Complex operator+(const Complex& other) const { return {re + other.re, im + other.im}; }
  Complex operator*(const Complex& other) const {
    return {re * other.re - im * other.im, re * other.im + im * other.re};
  }
};

template <typename Lanes>
Complex<Lanes> Load(Lanes at, const Spectrum& spectrum) {
  return {at.Load(spectrum.re), at.Load(spectrum.im)};
}

template <typename Lanes>
void Store(Lanes at, Spectrum& spectrum, const Complex<Lanes>& value) {
  at.Store(spectrum.re, value.re);
  at.Store(spectrum.im, value.im);
}

}  // namespace vozerididozirar::echo_canceller
