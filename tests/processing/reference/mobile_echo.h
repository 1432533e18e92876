#pragma once

#include <cstdint>

namespace reference {

/// A slow, literal model of the fixed-point mobile echo control of one channel at 8000 or 16000 Hz: the start-up and
/// delay handling, the framing into 64-sample blocks, the echo path estimate, the gains, comfort noise and synthesis.
///
/// It trusts these routines of the code under test: the element ring (`RingBuffer_Create`, `RingBuffer_Write`,
/// `RingBuffer_Read`, `RingBuffer_MoveReadPos`, `RingBuffer_AvailableRead`), the binary-spectrum delay estimator
/// (`DelayEstimator_CreateFar`, `DelayEstimator_Create`, `DelayEstimator_InitFar`, `DelayEstimator_Init`,
/// `DelayEstimator_EnableRobustValidation`, `DelayEstimator_AddFarSpectrumFix`, `DelayEstimator_ProcessFix`), the real
/// transform (`SigLib_RealFftCreate`, `SigLib_RealFftForward`, `SigLib_RealFftInverse`), `SigLib_SqrtFloor`,
/// `SigLib_DivI32ByI16`, `SigLib_DivU32ByU16` and `SigLib_RandomUniformArray`.
class MobileEcho {
 public:
  explicit MobileEcho(int rate_hz);
  ~MobileEcho();
  MobileEcho(const MobileEcho&) = delete;
  MobileEcho& operator=(const MobileEcho&) = delete;

  void SetConfig(int comfort_noise, int route);
  void BufferRender(const int16_t* render, int count);
  /// 0, or -1 for a delay outside 0 to 500 ms. `clean` may be null.
  int Process(const int16_t* noisy, const int16_t* clean, int16_t* out, int count, int sound_card_ms);

 private:
  friend class MobileEchoPath;
  struct State;
  State* state_;
};

/// The echo path estimate of the same model alone, block by block: the energies and far-end activity, the step size,
/// the update of the adapting copy, and when it is stored or reset. It starts from the 8000 Hz path.
class MobileEchoPath {
 public:
  MobileEchoPath();
  ~MobileEchoPath();
  MobileEchoPath(const MobileEchoPath&) = delete;
  MobileEchoPath& operator=(const MobileEchoPath&) = delete;

  /// `far` is the aligned far end's magnitudes in their Q domain, `near` the noisy near end's. Returns the echo per
  /// bin.
  const uint32_t* Process(const uint16_t* far, int far_q, const uint16_t* near, int near_q);
  const int16_t* stored() const;

 private:
  MobileEcho::State* state_;
};

}  // namespace reference
