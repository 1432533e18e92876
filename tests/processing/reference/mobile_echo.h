#pragma once

#include <cstdint>

namespace reference {

/// A slow, literal model of the fixed-point mobile echo control of one channel at 8000 or 16000 Hz: the start-up and
/// delay handling, the framing into 64-sample blocks, the echo path estimate, the gains, comfort noise and synthesis.
/// It leans on the signal library's element ring, delay estimator, transform, square root, division and random helpers.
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
