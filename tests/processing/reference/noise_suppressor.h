#pragma once

#include <cstdint>
#include <vector>

namespace reference {

/// A slow, literal model of the fixed-point noise suppressor, step by step as its arithmetic is written down, for one
/// channel. It leans only on the signal library's transform, energy, square root and division helpers.
class NoiseSuppressor {
 public:
  explicit NoiseSuppressor(int rate_hz);
  ~NoiseSuppressor();
  NoiseSuppressor(const NoiseSuppressor&) = delete;
  NoiseSuppressor& operator=(const NoiseSuppressor&) = delete;

  void SetPolicy(int policy);
  /// One 10 ms frame of 1 to 3 bands, in place.
  void Process(std::vector<int16_t*> bands);

 private:
  struct State;
  State* state_;
};

}  // namespace reference
