#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace vozerididozirar {

/// A pole-zero filter in direct form, for one continuous signal.
class RationalFilter {
 public:
  static constexpr int kMaxOrder = 24;

  /// Each polynomial has one coefficient more than its order. Null when one is missing, an order is outside 0 to
  /// kMaxOrder, or the denominator starts with 0.
  static std::unique_ptr<RationalFilter> Create(const float* numerator, int numerator_order, const float* denominator,
                                                int denominator_order);

  /// 0, or -1 for a null argument.
  int Filter(const int16_t* input, int count, float* output);

 private:
  struct Side {
    Side(const float* polynomial, int polynomial_order, float divisor);

    float WeighPast() const;
    void Remember(float sample);

    int order;
    std::array<float, kMaxOrder + 1> coefficients{};
    std::array<float, kMaxOrder> past{};  // Newest first.
  };

  RationalFilter(const Side& zeros, const Side& poles) : zeros_(zeros), poles_(poles) {}

  Side zeros_;
  Side poles_;
};

}  // namespace vozerididozirar
