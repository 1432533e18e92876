#pragma once

#include "processing/mobile_echo/spectra.h"
#include "signal/fixed_point.h"

namespace vozerididozirar::mobile_echo {

/// The echo's magnitude per bin, in Q12 above the far end's domain.
using EchoEstimate = std::array<int32_t, kBins>;

/// Tells from the far end's level whether somebody speaks there. Levels are log2 in Q8.
class FarActivity {
 public:
  void Follow(int level, bool starting);

  bool voice() const { return voice_; }
  /// Whether the echo of this block is strong enough to judge an echo path by.
  bool loud() const { return level_ >= error_threshold_; }
  /// The adaptation's step is 2 to the minus this; 0 means none. The louder the far end, the larger the step.
  int MobileEcho_StepSize(bool starting) const;

 private:
  static constexpr int kLevelFloor = 1025;

  void FollowLevels(bool starting);

  int level_ = 0;
  int minimum_ = kInt16Max;
  int maximum_ = kInt16Min;
  int spread_ = 0;
  int voice_threshold_ = kLevelFloor;
  int error_threshold_ = 0;
  int blocks_above_threshold_ = 0;
  bool voice_ = false;
};

/// How much of the far end's magnitude comes back, per bin. One copy adapts all the time and may be led astray by a
/// near talker; the stored one gives the estimate, and takes over from the first only when that has proved better.
class EchoPath {
 public:
  void Load(const Gains& gains_q12);
  const Gains& stored_q12() const { return stored_q12_; }

  /// Learns from a block, and gives its echo.
  const EchoEstimate& Process(const Magnitudes& far_end, const Magnitudes& near_end);

  bool far_voice() const { return far_.voice(); }
  /// How far the near end's level is from that of the estimate, as log2 in Q8: small when it is all echo.
  int level_error() const { return std::abs(levels_[0].near_end - levels_[0].stored); }

 private:
  struct Levels {
    int near_end = 0;
    int adaptive = 0;
    int stored = 0;
  };
  struct Errors {
    int32_t adaptive = 1000;
    int32_t stored = 1000;
  };
  struct Energies {
    uint64_t far_end = 0;
    uint64_t adaptive = 0;
    uint64_t stored = 0;
  };

  Energies MobileEcho_CalcLinearEnergies(const Magnitudes& far_end);
  void MobileEcho_CalcEnergies(const Magnitudes& far_end, const Magnitudes& near_end, bool starting);
  void MobileEcho_UpdateChannel(const Magnitudes& far_end, const Magnitudes& near_end, int step_shift);
  void CompareChannels(const Magnitudes& far_end);
  void MobileEcho_StoreChannel(const Magnitudes& far_end);
  void MobileEcho_ResetChannel();

  Gains stored_q12_{};
  Gains adaptive_q12_{};
  std::array<int32_t, kBins> adaptive_q28_{};
  EchoEstimate echo_{};

  FarActivity far_;
  int blocks_ = 0;
  bool start_level_checked_ = false;
  std::array<Levels, 20> levels_{};  // The newest first.
  int loud_blocks_ = 0;
  Errors last_errors_;
  int32_t error_threshold_ = kInt32Max;
};

}  // namespace vozerididozirar::mobile_echo
