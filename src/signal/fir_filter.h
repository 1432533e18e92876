#pragma once

#include <memory>

namespace vozerididozirar {

/// Filters one continuous float signal, block by block: y[i] is the sum of h[k] * x[i - k].
class FIRFilter {
 public:
  /// The fastest form that the processor can run, with a copy of the coefficients.
  /// Null without coefficients or when `max_input_length` is not positive.
  static std::unique_ptr<FIRFilter> NewFilter(const float* coefficients, int coefficient_count, int max_input_length);

  virtual ~FIRFilter() = default;

  /// `length` is at most the maximum given to NewFilter(). Input and output must not overlap.
  virtual void Apply(const float* input, int length, float* output) = 0;
};

}  // namespace vozerididozirar
