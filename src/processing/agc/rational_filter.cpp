/*
 * Runs a difference equation: weighted present and past inputs minus weighted past outputs, with
 * all coefficients divided by the denominator's first. The two histories persist between calls, so
 * a signal may be cut into pieces of any length with the same result.
 */
#include "processing/agc/rational_filter.h"

#include <algorithm>
#include <numeric>

namespace vozerididozirar {

RationalFilter::Side::Side(const float* polynomial, int polynomial_order, float divisor) : order(polynomial_order) {
  for (int k = 0; k <= order; ++k) coefficients[k] = polynomial[k] / divisor;
}

float RationalFilter::Side::WeighPast() const {
  return std::inner_product(past.begin(), past.begin() + order, coefficients.begin() + 1, 0.0f);
}

void RationalFilter::Side::Remember(float sample) {
  // With an order of 0 nothing is shifted, and past[0] is written but never weighed.
  std::shift_right(past.begin(), past.begin() + order, 1);
  past[0] = sample;
}

std::unique_ptr<RationalFilter> RationalFilter::Create(const float* numerator, int numerator_order,
                                                       const float* denominator, int denominator_order) {
  const auto [lowest, highest] = std::minmax(numerator_order, denominator_order);
  if (lowest < 0 || highest > kMaxOrder || !numerator || !denominator || denominator[0] == 0) return nullptr;
  return std::unique_ptr<RationalFilter>(new RationalFilter(Side(numerator, numerator_order, denominator[0]),
                                                            Side(denominator, denominator_order, denominator[0])));
}

int RationalFilter::Filter(const int16_t* input, int count, float* output) {
  if (!input || !output) return -1;
  for (int n = 0; n < count; ++n) {
    const float sample = input[n];
    // Both sums must be taken before the new samples are remembered, or each coefficient would
    // meet a sample one step too new.
    output[n] = zeros_.coefficients[0] * sample + zeros_.WeighPast() - poles_.WeighPast();
    zeros_.Remember(sample);
    poles_.Remember(output[n]);
  }
  return 0;
}

}  // namespace vozerididozirar
