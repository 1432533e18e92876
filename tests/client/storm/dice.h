#pragma once

#include <atomic>
#include <initializer_list>
#include <iterator>

#include "support/signals.h"

namespace test {

/// The storm's one source of chance. Any thread may throw, and doing so orders no threads, so it hides no race.
class Dice {
 public:
  explicit Dice(uint32_t seed) : throws_(uint64_t{seed} << 32) {}

  int32_t Between(int32_t low, int32_t high) {
    return Random(throws_.fetch_add(1, std::memory_order_relaxed)).Between(low, high);
  }
  bool OneIn(int32_t n) { return Between(1, n) == 1; }
  bool Flag() { return OneIn(2); }

  auto& Among(auto& choices) { return std::begin(choices)[Between(1, static_cast<int32_t>(std::size(choices))) - 1]; }
  template <typename T>
  T Of(std::initializer_list<T> choices) {
    return Among(choices);
  }

  /// `sensible`, or now and then a number that no caller should pass.
  int32_t Mostly(int32_t sensible) {
    return OneIn(6) ? Of({INT32_MIN, -1, 0, 1, 3, 7, 99, 100, 101, 255, 65536, 192000, 384000, INT32_MAX}) : sensible;
  }
  int32_t RateHz() { return Mostly(Of({8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000})); }
  int32_t Channels() { return Mostly(Between(1, 2)); }
  int32_t Percent() { return Mostly(Between(0, 100)); }

 private:
  std::atomic<uint64_t> throws_;
};

}  // namespace test
