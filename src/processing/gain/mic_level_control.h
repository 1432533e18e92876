#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "processing/gain/compressor.h"
#include "processing/gain/level_detector.h"

namespace vozerididozirar {

/// What the level control needs to know of a frame before it was compressed.
struct FrameMeasures {
  FrameEnvelope envelope{};
  std::array<int32_t, 5> block_energies{};  ///< Of 16 samples each, divided by 16. A block counts for 2 ms.
};

/// The analog half of the gain core: steers a microphone's level, real or emulated, until speech has the target energy.
///
/// The level moves in small steps, once speech has been out of bounds for a while. After 4 s within bounds the control
/// relaxes, with wider bounds and longer waits, until the input clips.
class MicLevelControl {
 public:
  MicLevelControl() = default;
  MicLevelControl(int32_t min_level, int32_t max_level, GainCoreMode mode);

  /// Narrows the bounds to those of the start.
  void GainCore_SetTargetLimits() { inner_bounds_ = kStartBounds; }

  /// Takes in a frame captured at `level_in`. False for a level out of range. `saturation_warning` is only ever set:
  /// when the frame clipped and the level can go no lower.
  bool GainCore_AdaptMicLevel(const FrameMeasures& frame, const GainCoreLevelDetector& detector, int32_t level_in,
                              bool echo, bool& saturation_warning);

  /// The level to set the microphone to.
  int32_t recommended_level() const { return std::min(level_, max_analog_level_); }
  void set_level(int32_t level) { level_ = level; }

 private:
  /// Of the energy summed over ten blocks.
  struct Bounds {
    int32_t lower;
    int32_t upper;
  };
  static constexpr int32_t kTargetEnergy = 13420950;             // -20 dB
  static constexpr Bounds kStartBounds = {10660640, 16895980};   // 1 dB to either side
  static constexpr Bounds kRelaxedBounds = {8468050, 21270780};  // 2 dB
  static constexpr Bounds kOuterBounds = {4244080, 42440780};    // 5 dB

  /// How long speech must have been beyond the inner or the outer bounds before the level moves.
  struct Patience {
    int32_t inner_ms;
    int32_t outer_ms;
  };
  static constexpr Patience kStartPatience = {520, 340};
  static constexpr Patience kRelaxedPatience = {1000, 500};

  static constexpr int32_t kSpeechThresholdQ10 = 400;
  static constexpr int kHistoryBlocks = 10;

  int32_t AdoptLevel(int32_t level_in);
  bool GainCore_CheckSaturation(const FrameEnvelope& envelope);
  void BackOffFromSaturation();
  void GainCore_CheckSilence(const FrameEnvelope& envelope);
  void GainCore_TuneVoiceThreshold(int32_t deviation_q10);
  void TrackEnergy(int32_t block_energy);
  void TrackSpeechEnergy();
  void SteerBySpeechEnergy();
  void OnTooLoud(bool far_out);
  void OnTooQuiet(bool far_out);
  void OnWithinBounds();
  void RestartSpeechEnergy();

  /// The level, with its distance from the minimum scaled.
  int32_t ScaledLevel(int32_t factor, int factor_q) const;
  /// A tenth of the range: where a microphone that is turned almost off is brought.
  int32_t RescueLevel() const;

  bool raises_first_level_ = false;
  int32_t min_level_ = 0;
  int32_t max_analog_level_ = 0;
  int32_t initial_max_level_ = 0;
  int32_t max_level_ = 0;  // The level may run this far past the microphone's range, which delays its way back.
  int32_t min_output_level_ = 0;
  int32_t silence_ceiling_ = 0;  // Silence never raises the level beyond one that has proved too high.

  bool started_ = false;
  int32_t level_ = 0;
  int32_t previous_level_in_ = 0;
  int32_t frame_start_level_ = 0;

  std::array<int32_t, kHistoryBlocks> history_ = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
  int history_position_ = 0;
  int64_t energy_sum_ = 1250;  // Of the history, divided by 8.
  int64_t speech_energy_ = kTargetEnergy;
  int32_t short_energy_ = 16284;
  int32_t short_energy_peak_ = 0;
  int32_t speech_ms_ = 0;  // Counts the first quarter second of speech.
  int32_t speech_threshold_q10_ = kSpeechThresholdQ10;

  Bounds inner_bounds_ = kStartBounds;
  Patience patience_ = kStartPatience;
  int32_t too_quiet_ms_ = 0;
  int32_t too_loud_ms_ = 0;
  int32_t within_bounds_ms_ = 0;
  int32_t silent_ms_ = 0;
  int32_t mute_guard_ms_ = 0;  // No rise while this runs down: the microphone may only have been muted.
  int32_t clipping_ = 0;
};

}  // namespace vozerididozirar
