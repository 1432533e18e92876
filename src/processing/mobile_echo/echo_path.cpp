#include "processing/mobile_echo/echo_path.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "signal/siglib_math.h"

namespace vozerididozirar::mobile_echo {
namespace {

constexpr int kStartBlocks = 512;
constexpr int kOctave = 256;

/// log2 in Q8, linear between the octaves, with an offset that keeps it positive.
int LevelOf(uint64_t energy, int q) {
  constexpr int kOffset = 896;
  if (energy == 0) return kOffset;
  const auto bounded = static_cast<uint32_t>(std::min<uint64_t>(energy, UINT32_MAX));
  const int zeros = NormU32(bounded);
  return kOffset + (31 - zeros - q) * kOctave + static_cast<int>(bounded << zeros >> 23 & 0xFF);
}

int Track(int tracked, int level, int rise_shift, int fall_shift) {
  if (tracked == kInt16Max || tracked == kInt16Min) return level;
  return level < tracked ? tracked - ((tracked - level) >> fall_shift) : tracked + ((level - tracked) >> rise_shift);
}

/// One step of a normalised least-mean-squares filter, in floating scale: every product is first cut down to fit.
/// Nothing when the far end is too weak in this bin, or the gain is right.
std::optional<int32_t> GainChangeQ28(uint32_t gain_q28, int bin, const Magnitudes& far_end, const Magnitudes& near_end,
                                     int step_shift) {
  const uint32_t x = far_end.bins[bin];
  const uint32_t y = near_end.bins[bin];
  if (x <= 16u << far_end.q) return std::nullopt;

  const int x_zeros = NormU32(x);
  const int gain_cut = std::max(0, 32 - NormU32(gain_q28) - x_zeros);
  const uint32_t echo = ShiftRight(gain_q28, gain_cut) * x;

  // Into one domain, with two bits to spare in whichever is the larger.
  const int near_over_echo = 28 + far_end.q - near_end.q - gain_cut;
  const int shift_to_fill_near = (y == 0 ? 32 : NormU32(y)) - 2 - near_over_echo;
  const int echo_shift = std::min(shift_to_fill_near, NormU32(echo) - 2);
  const int32_t error = Wrap32(ShiftLeft(y, near_over_echo + echo_shift) - ShiftLeft(echo, echo_shift));
  if (error == 0) return std::nullopt;

  const int error_cut = std::max(0, 32 - Norm32(error) - x_zeros);
  const int32_t product = Wrap32(ShiftRight(Magnitude32(error), error_cut) * x);
  const int32_t gradient = SigLib_DivI32ByI16(error < 0 ? WrappingNeg32(product) : product, bin + 1);
  return SaturatingShiftLeft32(gradient, error_cut + gain_cut - echo_shift - step_shift - 2 * (30 - x_zeros));
}

bool ClearlyBelow(int32_t a, int32_t b) { return a * 32 < 29 * b; }

}  // namespace

void FarActivity::Follow(int level, bool starting) {
  constexpr int kSpreadOfSpeech = 930;
  level_ = level;
  if (level > kLevelFloor) FollowLevels(starting);
  voice_ = level > voice_threshold_ && (voice_ || starting || spread_ >= kSpreadOfSpeech);
}

void FarActivity::FollowLevels(bool starting) {
  minimum_ = starting ? Track(minimum_, level_, 8, 2) : Track(minimum_, level_, 11, 3);
  maximum_ = Track(maximum_, level_, starting ? 2 : 4, 11);
  spread_ = maximum_ - minimum_;

  // Voice has to stand out more from a quiet background than from a loud one.
  constexpr int kVoiceMargin = 230;
  constexpr int kStuckBlocks = 1024;
  const int margin = kVoiceMargin + (std::max(0, 10 * kOctave - minimum_) * kVoiceMargin >> 9);
  if (starting || blocks_above_threshold_ > kStuckBlocks) {
    voice_threshold_ = minimum_ + margin;
  } else if (voice_threshold_ > level_) {
    voice_threshold_ += (level_ + margin - voice_threshold_) >> 6;
    blocks_above_threshold_ = 0;
  } else {
    ++blocks_above_threshold_;
  }
  error_threshold_ = voice_threshold_ + kOctave;
}

int FarActivity::MobileEcho_StepSize(bool starting) const {
  if (!voice_) return 0;
  if (starting) return 1;
  if (minimum_ >= maximum_) return 10;
  return std::max(1, 9 - SigLib_DivI32ByI16((level_ - minimum_) * 9, spread_));
}

void EchoPath::Load(const Gains& gains_q12) {
  // A path from outside may be anything, and a negative magnitude means nothing.
  std::ranges::transform(gains_q12, stored_q12_.begin(), [](int16_t gain) { return std::max<int16_t>(gain, 0); });
  MobileEcho_ResetChannel();
  last_errors_ = {};
  error_threshold_ = kInt32Max;
  loud_blocks_ = 0;
}

const EchoEstimate& EchoPath::Process(const Magnitudes& far_end, const Magnitudes& near_end) {
  const bool starting = blocks_ < kStartBlocks;
  blocks_ += starting;
  MobileEcho_CalcEnergies(far_end, near_end, starting);
  // Without a far end to learn from, the two copies of the path are left as they are, and so is the count towards
  // their comparison.
  const int step_shift = far_.MobileEcho_StepSize(starting);
  if (step_shift == 0) return echo_;
  MobileEcho_UpdateChannel(far_end, near_end, step_shift);
  if (starting && far_.voice()) {
    MobileEcho_StoreChannel(far_end);
  } else {
    CompareChannels(far_end);
  }
  return echo_;
}

EchoPath::Energies EchoPath::MobileEcho_CalcLinearEnergies(const Magnitudes& far_end) {
  Energies energies;
  for (int bin = 0; bin < kBins; ++bin) {
    const int32_t x = far_end.bins[bin];
    echo_[bin] = stored_q12_[bin] * x;
    energies.far_end += x;
    energies.adaptive += static_cast<uint32_t>(adaptive_q12_[bin] * x);
    energies.stored += echo_[bin];
  }
  return energies;
}

void EchoPath::MobileEcho_CalcEnergies(const Magnitudes& far_end, const Magnitudes& near_end, bool starting) {
  const Energies energies = MobileEcho_CalcLinearEnergies(far_end);
  std::shift_right(levels_.begin(), levels_.end(), 1);
  Levels& now = levels_[0];
  now = {.near_end = LevelOf(std::accumulate(near_end.bins.begin(), near_end.bins.end(), 0u), near_end.q),
         .adaptive = LevelOf(energies.adaptive, 12 + far_end.q),
         .stored = LevelOf(energies.stored, 12 + far_end.q)};
  far_.Follow(LevelOf(energies.far_end, far_end.q), starting);

  // No echo is louder than all that the microphone hears: then the path that we started with is far too strong.
  if (!far_.voice() || start_level_checked_) return;
  start_level_checked_ = now.adaptive <= now.near_end;
  if (start_level_checked_) return;
  for (int16_t& gain : adaptive_q12_) gain >>= 3;
  now.adaptive -= 3 * kOctave;
}

void EchoPath::MobileEcho_UpdateChannel(const Magnitudes& far_end, const Magnitudes& near_end, int step_shift) {
  for (int bin = 0; bin < kBins; ++bin) {
    int32_t& gain_q28 = adaptive_q28_[bin];
    const std::optional<int32_t> change_q28 = GainChangeQ28(gain_q28, bin, far_end, near_end, step_shift);
    if (!change_q28) continue;
    gain_q28 = std::max(SaturatingAdd32(gain_q28, *change_q28), 0);
    adaptive_q12_[bin] = Wrap16(gain_q28 >> 16);
  }
}

// After a run of loud blocks: which copy has predicted the near end's level better, twice in a row?
void EchoPath::CompareChannels(const Magnitudes& far_end) {
  constexpr int kBlocksPerCheck = 30;
  loud_blocks_ = far_.loud() ? loud_blocks_ + 1 : 0;
  if (loud_blocks_ < kBlocksPerCheck) return;
  loud_blocks_ = 0;

  Errors now = {0, 0};
  for (const Levels& levels : levels_) {
    now.adaptive += std::abs(levels.adaptive - levels.near_end);
    now.stored += std::abs(levels.stored - levels.near_end);
  }
  const Errors last = std::exchange(last_errors_, now);
  if (ClearlyBelow(now.stored, now.adaptive) && ClearlyBelow(last.stored, last.adaptive)) {
    MobileEcho_ResetChannel();
  } else if (ClearlyBelow(now.adaptive, now.stored) && std::max(now.adaptive, last.adaptive) < error_threshold_) {
    MobileEcho_StoreChannel(far_end);
    error_threshold_ = error_threshold_ == kInt32Max
                           ? now.adaptive + last.adaptive
                           : error_threshold_ + ((now.adaptive - error_threshold_ * 5 / 8) * 205 >> 8);
  }
}

void EchoPath::MobileEcho_StoreChannel(const Magnitudes& far_end) {
  stored_q12_ = adaptive_q12_;
  for (int bin = 0; bin < kBins; ++bin) echo_[bin] = stored_q12_[bin] * far_end.bins[bin];
}

void EchoPath::MobileEcho_ResetChannel() {
  adaptive_q12_ = stored_q12_;
  for (int bin = 0; bin < kBins; ++bin) adaptive_q28_[bin] = stored_q12_[bin] << 16;
}

}  // namespace vozerididozirar::mobile_echo
