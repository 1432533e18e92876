#include "processing/gain/mic_level_control.h"

#include <numeric>
#include <utility>

#include "processing/gain/emulated_microphone.h"
#include "signal/fixed_point.h"

namespace vozerididozirar {
namespace {

constexpr int32_t kBlockMs = 2;
constexpr int32_t kMuteGuardMs = 8000;

/// A straight piece of the factor by which the level is raised, over the level's place in its range; all in Q14. Low
/// levels need the larger factor for the same step in loudness.
struct RaisePiece {
  int32_t offset;
  int32_t slope;
};
constexpr RaisePiece kOuterRaise[] = {{25395, 21793}, {23911, 12517}, {22206, 7189}, {20737, 4129},
                                      {19612, 2372},  {18805, 1362},  {17951, 472},  {17367, 78}};
constexpr RaisePiece kInnerRaise[] = {{18432, 2063}, {18379, 1731}, {18290, 1452}, {18177, 1218},
                                      {18052, 1021}, {17920, 857},  {17670, 597},  {17286, 337}};

int GainCore_VolumeCurveIndex(int32_t place_q14) {
  constexpr int32_t kPieceEndsQ14[] = {1311, 2621, 3932, 5243, 6554, 7864, 12124};
  return static_cast<int>(std::ranges::lower_bound(kPieceEndsQ14, place_q14) - kPieceEndsQ14);
}

}  // namespace

MicLevelControl::MicLevelControl(int32_t min_level, int32_t max_level, GainCoreMode mode)
    : raises_first_level_(mode == kCoreModeAnalog),
      min_level_(min_level),
      max_analog_level_(max_level),
      initial_max_level_(Saturate32(max_level + (int64_t{max_level} - min_level) / 4)),
      max_level_(initial_max_level_),
      min_output_level_(Saturate32(min_level + (((int64_t{max_level_} - min_level) * 10) >> 8))),
      silence_ceiling_(max_level),
      level_(mode == kCoreModeDigital ? kEmulatedStartLevel : max_level) {}

bool MicLevelControl::GainCore_AdaptMicLevel(const FrameMeasures& frame, const GainCoreLevelDetector& detector,
                                             int32_t level_in, bool echo, bool& saturation_warning) {
  if (level_in < min_level_ || level_in > max_analog_level_) return false;
  frame_start_level_ = AdoptLevel(level_in);

  if (GainCore_CheckSaturation(frame.envelope)) {
    BackOffFromSaturation();
    if (level_ < min_output_level_) saturation_warning = true;
  }
  GainCore_CheckSilence(frame.envelope);
  GainCore_TuneVoiceThreshold(detector.long_term.deviation_q10);
  for (const int32_t energy : frame.block_energies) {
    TrackEnergy(energy);
    if (detector.log_ratio_q10 <= speech_threshold_q10_) continue;
    TrackSpeechEnergy();
    SteerBySpeechEnergy();
  }

  // The frame that starts the guard may still rise.
  if (echo || (mute_guard_ms_ > 0 && mute_guard_ms_ < kMuteGuardMs)) level_ = std::min(level_, frame_start_level_);
  level_ = level_ > max_level_ ? max_level_ : std::max(level_, min_output_level_);
  return true;
}

/// Reconciles the level that the caller reports with the one that was recommended.
int32_t MicLevelControl::AdoptLevel(int32_t level_in) {
  const bool unmoved = std::exchange(previous_level_in_, level_in) == level_in;
  int32_t level = level_in;
  if (!std::exchange(started_, true)) level_ = level = raises_first_level_ ? std::max(level, RescueLevel()) : level;

  const bool beyond_range = level == max_analog_level_ && level_ > level;
  if (level != level_ && !beyond_range) {
    // A level that moved was set by the user. One that did not belongs to a device with coarser steps, which the
    // recommendation has yet to reach.
    if (level < min_output_level_) {
      level_ = RescueLevel();
    } else if (!unmoved) {
      level_ = level;
    }
  }
  max_level_ = std::max(max_level_, level_);
  return level_;
}

/// True once peaks near full scale have come too thick for too long.
bool MicLevelControl::GainCore_CheckSaturation(const FrameEnvelope& envelope) {
  constexpr int32_t kNearFullScale = 875;  // Of 1024.
  constexpr int32_t kSaturated = 25000;
  constexpr int32_t kForgettingQ15 = 32440;
  for (const int32_t peak : envelope) {
    if (peak >> 20 > kNearFullScale) clipping_ += peak >> 20;
  }
  const bool saturated = clipping_ > kSaturated;
  clipping_ = saturated ? 0 : (clipping_ * kForgettingQ15) >> 15;
  return saturated;
}

void MicLevelControl::BackOffFromSaturation() {
  constexpr int32_t kFactorQ15 = 29591;
  speech_energy_ = speech_energy_ / 8 * 7;
  silence_ceiling_ = level_;
  level_ = std::min(ScaledLevel(kFactorQ15, 15), frame_start_level_ - 2);

  too_loud_ms_ = -100;  // Time for the cut to show.
  within_bounds_ms_ = 0;
  mute_guard_ms_ = 0;
  patience_ = kStartPatience;
  inner_bounds_ = kStartBounds;
  RestartSpeechEnergy();
}

/// Some devices give pure silence below a certain level; half a second of that raises a low level by 10%.
void MicLevelControl::GainCore_CheckSilence(const FrameEnvelope& envelope) {
  constexpr int64_t kSilentEnvelopeSum = 500;
  constexpr int32_t kSilentMs = 500;
  const bool silent = std::accumulate(envelope.begin(), envelope.end(), int64_t{0}) < kSilentEnvelopeSum;
  silent_ms_ = silent ? silent_ms_ + kGainCoreFrameMs : 0;
  if (mute_guard_ms_ > 0) mute_guard_ms_ -= kGainCoreFrameMs;
  if (silent_ms_ <= kSilentMs) return;

  silent_ms_ = 0;
  if (level_ < (max_analog_level_ + min_level_ + 1) / 2) {
    level_ = std::min(MulShiftRight32(level_, 1126, 10), silence_ceiling_);
  }
  RestartSpeechEnergy();
  mute_guard_ms_ = kMuteGuardMs;
}

/// The steadier the input, the more it must stand out to count as speech.
void MicLevelControl::GainCore_TuneVoiceThreshold(int32_t deviation_q10) {
  constexpr int32_t kSteadyQ10 = 2500;
  constexpr int32_t kLivelyQ10 = 4500;
  constexpr int32_t kSteadyThresholdQ10 = 1500;
  const int32_t wanted_q10 = kSpeechThresholdQ10 + std::max(kLivelyQ10 - deviation_q10, 0) / 2;
  speech_threshold_q10_ =
      deviation_q10 < kSteadyQ10 ? kSteadyThresholdQ10 : (31 * speech_threshold_q10_ + wanted_q10) >> 5;
}

void MicLevelControl::TrackEnergy(int32_t block_energy) {
  energy_sum_ += (block_energy - std::exchange(history_[history_position_], block_energy)) >> 3;
  history_position_ = (history_position_ + 1) % kHistoryBlocks;
  short_energy_ += (block_energy - short_energy_) >> 6;
}

/// A slow average, given a head start from the peak of the first quarter second of speech.
void MicLevelControl::TrackSpeechEnergy() {
  constexpr int32_t kHeadStartMs = 250;
  if (speech_ms_ < kHeadStartMs) short_energy_peak_ = std::max(short_energy_peak_, short_energy_);
  if (speech_ms_ == kHeadStartMs) speech_energy_ = (short_energy_peak_ >> 3) * kHistoryBlocks;
  if (speech_ms_ <= kHeadStartMs) speech_ms_ += kBlockMs;
  speech_energy_ += (energy_sum_ - speech_energy_) >> 10;
}

void MicLevelControl::RestartSpeechEnergy() {
  speech_ms_ = 0;
  short_energy_peak_ = 0;
}

void MicLevelControl::SteerBySpeechEnergy() {
  if (speech_energy_ > inner_bounds_.upper) {
    OnTooLoud(speech_energy_ > kOuterBounds.upper);
  } else if (speech_energy_ < inner_bounds_.lower) {
    OnTooQuiet(speech_energy_ < kOuterBounds.lower);
  } else {
    OnWithinBounds();
  }
}

// After a step the slow average is moved by about the step's effect, so that it does not call for another.

void MicLevelControl::OnTooLoud(bool far_out) {
  constexpr int32_t kOuterFactorQ15 = 31130;
  constexpr int32_t kInnerFactorQ15 = 31621;
  too_quiet_ms_ = within_bounds_ms_ = 0;
  too_loud_ms_ += kBlockMs;
  if (too_loud_ms_ <= (far_out ? patience_.outer_ms : patience_.inner_ms)) return;

  too_loud_ms_ = 0;
  speech_energy_ = speech_energy_ / 64 * 53;
  max_level_ = std::max(Saturate32((15 * int64_t{max_level_} + level_) / 16), max_analog_level_);
  silence_ceiling_ = level_;
  level_ = std::min(ScaledLevel(far_out ? kOuterFactorQ15 : kInnerFactorQ15, 15), frame_start_level_ - 1);
  if (far_out) RestartSpeechEnergy();
}

void MicLevelControl::OnTooQuiet(bool far_out) {
  too_loud_ms_ = within_bounds_ms_ = 0;
  too_quiet_ms_ += kBlockMs;
  if (too_quiet_ms_ <= (far_out ? patience_.outer_ms : patience_.inner_ms)) return;

  too_quiet_ms_ = 0;
  speech_energy_ = speech_energy_ / 64 * 67;
  const int64_t range = initial_max_level_ - min_level_;
  const int32_t place_q14 = range == 0 ? 1 << 14 : Wrap16((int64_t{level_ - min_level_} << 14) / range);
  const RaisePiece& piece = (far_out ? kOuterRaise : kInnerRaise)[GainCore_VolumeCurveIndex(place_q14)];
  const int32_t factor_q14 = piece.offset - ((piece.slope * place_q14) >> 13);
  level_ = std::max(ScaledLevel(factor_q14, 14), frame_start_level_ + (far_out ? 2 : 1));
}

void MicLevelControl::OnWithinBounds() {
  constexpr int32_t kSettledMs = 4000;
  too_quiet_ms_ = too_loud_ms_ = 0;
  if (within_bounds_ms_ > kSettledMs) {
    patience_ = kRelaxedPatience;
    inner_bounds_ = kRelaxedBounds;
  } else {
    within_bounds_ms_ += kBlockMs;
  }
}

int32_t MicLevelControl::ScaledLevel(int32_t factor, int factor_q) const {
  return min_level_ + MulShiftRight32(level_ - min_level_, factor, factor_q);
}

int32_t MicLevelControl::RescueLevel() const { return min_level_ + MulShiftRight32(max_level_ - min_level_, 51, 9); }

}  // namespace vozerididozirar
