#pragma once

#include <atomic>
#include <cstdint>

namespace vozerididozirar {

/// A counter shared by threads. Every change is a full barrier and wraps on overflow.
class AtomicInt32 {
 public:
  explicit constexpr AtomicInt32(int32_t initial = 0) : value_(initial) {}

  /// These return the new value.
  int32_t Increment() { return ++value_; }
  int32_t Decrement() { return --value_; }

  /// These return the value *before* the change.
  int32_t Add(int32_t delta) { return value_.fetch_add(delta); }
  int32_t Subtract(int32_t delta) { return value_.fetch_sub(delta); }

  /// Stores `new_value` if the counter holds `expected`, and tells whether it did.
  bool CompareExchange(int32_t new_value, int32_t expected) {
    return value_.compare_exchange_strong(expected, new_value);
  }

  int32_t Value() const { return value_.load(); }

 private:
  std::atomic<int32_t> value_;
};

}  // namespace vozerididozirar
