#pragma once

#include <cstdint>
#include <vector>

namespace reference {

/// A slow, literal model of the fixed-point noise suppressor of one channel, step by step in wide integers.
///
/// It trusts these routines of the code under test: the real transform (`SigLib_RealFftCreate`,
/// `SigLib_RealFftForward`, `SigLib_RealFftInverse`), `SigLib_Energy`, `SigLib_MaxAbsInt16`, `SigLib_MaxInt16`,
/// `SigLib_SqrtFloor`, `SigLib_DivI32ByI16`, `SigLib_DivI32ByI16ToI16` and `SigLib_DivU32ByU16`.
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
