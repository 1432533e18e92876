/*
 * Steers the microphone volume and the compressor's gain toward a target speech level. For each
 * chunk, CheckClipping may lower the highest volume allowed, and ProcessBand then measures
 * loudness, splits a level error between compression and volume, and moves the compression one
 * small step. The volume belongs to the user as well, so it is read back before each change, and a
 * large difference from level_ is taken over instead of being fought. Whenever the volume is set
 * or taken over for a new reason, the loudness measured so far is dropped, because it belongs to
 * the old volume.
 */
#include "processing/agc/agc_manager_direct.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "processing/agc/mic_level_gain.h"
#include "system/log.h"

namespace vozerididozirar {
namespace {

constexpr int kMinLevel = 12;
constexpr int kMinStartLevel = 85;
constexpr int kMinLevelAfterClipping = 170;
constexpr int kMinCompressionDb = 2;

bool Succeeded(ProcessingError result, const char* operation, const char* label, int value) {
  if (result != kProcOk) RAVO_LOG(Error) << operation << " failed: " << label << "=" << value;
  return result == kProcOk;
}

bool IsValidLevel(int level) {
  const bool too_high = level >= std::ssize(kMicLevelGainDb);
  if (too_high) RAVO_LOG(Error) << "VolumeCallbacks returned an invalid level=" << level;
  return level >= 0 && !too_high;
}

/// A user who has turned the microphone right down means it.
bool IsTurnedDown(int level) {
  if (level == 0) RAVO_LOG(Info) << "[agc] VolumeCallbacks returned level=0, taking no action.";
  return level == 0;
}

}  // namespace

// Walks the gain table from the current level until the difference is large enough or the range
// ends, so near 12 or the top the change can fall short. An error of 0 returns the level
// unchanged, as does a negative one at 12 or below. The level must be a valid index into the
// table.
int MicLevelForGainError(int gain_error_db, int level) {
  const int start_db = kMicLevelGainDb[level];
  if (gain_error_db > 0) {
    while (level + 1 < std::ssize(kMicLevelGainDb) && kMicLevelGainDb[level] - start_db < gain_error_db) ++level;
  } else {
    while (level > kMinLevel && kMicLevelGainDb[level] - start_db > gain_error_db) --level;
  }
  return level;
}

AgcManagerDirect::AgcManagerDirect(GainControl* gain_control, VolumeCallbacks* volume)
    : AgcManagerDirect(std::make_unique<Agc>(), gain_control, volume) {}

AgcManagerDirect::AgcManagerDirect(std::unique_ptr<Agc> agc, GainControl* gain_control, VolumeCallbacks* volume)
    : agc_(std::move(agc)), gain_control_(gain_control), volume_(volume) {}

int AgcManagerDirect::Initialize() {
  ceiling_ = kMaxLevel;
  compression_ceiling_db_ = kUsualCompressionCeilingDb;
  target_compression_db_ = compression_db_ = kDefaultCompressionGain;
  compression_accumulator_db_ = kDefaultCompressionGain;
  muted_ = false;
  check_volume_next_ = true;

  GainControl& control = *gain_control_;
  // The chain stops at the first refusal, so later settings are then not attempted.
  const bool accepted = Succeeded(control.set_mode(GainControl::kFixedDigital), "set_mode",
                                  "GainControl::kFixedDigital", GainControl::kFixedDigital) &&
                        Succeeded(control.set_target_level_dbfs(2), "set_target_level_dbfs", "2", 2) &&
                        Succeeded(control.set_compression_gain_db(kDefaultCompressionGain), "set_compression_gain_db",
                                  "kDefaultCompressionGain", kDefaultCompressionGain) &&
                        Succeeded(control.enable_limiter(true), "enable_limiter", "true", 1);
  return accepted ? 0 : -1;
}

void AgcManagerDirect::CheckClipping(const int16_t* samples, int channels, int frames) {
  constexpr float kToleratedShare = 0.1f;
  constexpr int kLevelStep = 15;
  if (muted_) return;
  // The count starts full, so the first clipping acts at once. After that, 300 chunks pass
  // unmeasured, which gives the lower volume time to show. Muted chunks do not count.
  if (chunks_since_clipping_ < kClippingHoldChunks) {
    ++chunks_since_clipping_;
    return;
  }
  const float share = agc_->MeasureClipping(samples, channels * frames);
  // Exactly a tenth is still tolerated: of 160 samples, 16 at full scale do nothing and 17 lower
  // the ceiling.
  if (share <= kToleratedShare) return;

  RAVO_LOG(Info) << "[agc] Clipping detected. clipped_ratio=" << share;
  // Repeated clipping takes the ceiling from 255 to 240, 225 and so on down to 170, where it
  // stays. It has to move before the volume does, because ApplyMicLevel limits its request to it.
  LowerCeiling(std::max(kMinLevelAfterClipping, ceiling_ - kLevelStep));
  // A volume of 170 or less is left alone, though the ceiling has still come down. From 180 the
  // step ends at 170, not 165.
  if (level_ > kMinLevelAfterClipping) {
    ApplyMicLevel(std::max(kMinLevelAfterClipping, level_ - kLevelStep));
    agc_->ClearLoudness();
  }
  chunks_since_clipping_ = 0;
}

void AgcManagerDirect::ProcessBand(const int16_t* band, int frames, int rate_hz) {
  if (muted_) return;
  // Not before now: the volume is only known once chunks arrive.
  if (std::exchange(check_volume_next_, false)) CheckVolume();
  if (agc_->Process(band, frames, rate_hz) != 0) RAVO_LOG(Error) << "Agc::Process failed";
  // Runs after a failed analysis too, on whatever the histogram already holds.
  AdjustFromLoudness();
  StepCompression();
}

void AgcManagerDirect::SetMuted(bool muted) {
  // The user may have moved the volume while nothing was watching, so the next chunk reads it
  // again. Unmuting twice asks for no second check.
  if (muted_ && !muted) check_volume_next_ = true;
  muted_ = muted;
}

// Brings level_ in line with the device. An invalid level, or a 0 after the start, returns early
// and leaves level_ and the measured loudness untouched.
int AgcManagerDirect::CheckVolume() {
  int level = volume_->GetMicVolume();
  if (!IsValidLevel(level)) return -1;
  // At the start of a call even a volume of 0 is raised: the caller expects to be heard.
  if (!starting_ && IsTurnedDown(level)) return 0;
  RAVO_LOG(Info) << "[agc] Initial GetMicVolume()=" << level;

  if (const int minimum = starting_ ? kMinStartLevel : kMinLevel; level < minimum) {
    RAVO_LOG(Info) << "[agc] Initial volume too low, raising to " << minimum;
    level = minimum;
    volume_->ApplyMicVolume(level);
  }
  agc_->ClearLoudness();
  level_ = level;
  // The higher minimum of 85 holds until a check first gets this far. Nothing sets starting_
  // again, Initialize included, so later checks raise only to 12.
  starting_ = false;
  return 0;
}

// Requests a volume, unless the device shows that the user has stepped in. Then the request is
// dropped, and the next one starts from the user's level.
void AgcManagerDirect::ApplyMicLevel(int level) {
  constexpr int kRoundingSlack = 25;  // Devices have coarser steps than ours; more than this was the user.
  const int actual = volume_->GetMicVolume();
  if (!IsValidLevel(actual) || IsTurnedDown(actual)) return;

  // With level_ at 100, a reading of 120 passes as rounding and the request goes ahead, while 130
  // is taken for the user's choice.
  if (std::abs(actual - level_) > kRoundingSlack) {
    RAVO_LOG(Info) << "[agc] Mic volume was manually adjusted. Updating stored level from " << level_ << " to "
                   << actual;
    level_ = actual;
    // A user may go above the ceiling, and this call then raises it to the chosen volume. The
    // extra compression shrinks to match.
    if (actual > ceiling_) LowerCeiling(actual);
    agc_->ClearLoudness();
    return;
  }

  // Limited only after the check above, which may have changed the ceiling. If the result equals
  // level_, the device is not touched, so its own rounding is never corrected.
  level = std::min(level, ceiling_);
  if (level == level_) return;
  volume_->ApplyMicVolume(level);
  RAVO_LOG(Info) << "[agc] mic_level=" << actual << ", level_=" << level_ << ", new_level=" << level;
  level_ = level;
}

void AgcManagerDirect::LowerCeiling(int ceiling) {
  constexpr double kExtraCompressionDb = 6;  // Makes up for the volume given away, at the lowest ceiling.
  // The share of the way from 255 down to 170: a ceiling of 240 gives 15 / 85, which rounds to 1
  // dB extra and a limit of 13 dB, and 170 gives the full 6 dB and 18.
  const double given_away = static_cast<double>(kMaxLevel - ceiling) / (kMaxLevel - kMinLevelAfterClipping);
  ceiling_ = ceiling;
  compression_ceiling_db_ =
      kUsualCompressionCeilingDb + static_cast<int>(std::lround(given_away * kExtraCompressionDb));
  RAVO_LOG(Info) << "[agc] max_level_=" << ceiling_ << ", max_compression_gain_=" << compression_ceiling_db_;
}

void AgcManagerDirect::AdjustFromLoudness() {
  constexpr int kMaxResidualDb = 15;
  int error_db = 0;
  if (!agc_->TakeLevelErrorDb(&error_db)) return;
  error_db += kMinCompressionDb;  // The compressor always adds that much.

  // The target goes half the way, which in whole dB would never reach either end of the range.
  const int wanted_db = std::clamp(error_db, kMinCompressionDb, compression_ceiling_db_);
  // From a target of 7, a wanted 12 gives 9, 10, 11 and then 12 in successive rounds. The last
  // needs the exception, as 1 / 2 is 0 in integers. Away from both ends a distance of 1 is left
  // standing, so small errors do not move the target.
  const int distance_db = wanted_db - target_compression_db_;
  const bool last_step = (wanted_db == compression_ceiling_db_ && distance_db == 1) ||
                         (wanted_db == kMinCompressionDb && distance_db == -1);
  target_compression_db_ += last_step ? distance_db : distance_db / 2;

  // Measured from the wanted compression, not from the target still on its way there, so the
  // volume does not make up for a delay that will pass. A measured error of 12 becomes 14; with a
  // ceiling of 12 the microphone gets the remaining 2.
  const int residual_db = std::clamp(error_db - wanted_db, -kMaxResidualDb, kMaxResidualDb);
  RAVO_LOG(Info) << "[agc] rms_error=" << error_db << ", target_compression=" << target_compression_db_
                 << ", residual_gain=" << residual_db;
  if (residual_db != 0) ApplyMicLevel(MicLevelForGainError(residual_db, level_));
}

void AgcManagerDirect::StepCompression() {
  // The compressor takes whole dB: one every 200 ms goes unnoticed.
  constexpr float kStepDb = 0.05f;
  // While the two agree the accumulator rests, even between whole values if the target turned back
  // halfway.
  if (compression_db_ == target_compression_db_) return;
  compression_accumulator_db_ += target_compression_db_ > compression_db_ ? kStepDb : -kStepDb;
  const float nearest = std::floor(compression_accumulator_db_ + 0.5f);
  const int nearest_db = static_cast<int>(nearest);
  // Twenty steps of 0.05 do not add up to exactly 1 in floats, so anything within half a step of a
  // whole number counts as arrived. The second test covers an accumulator that passes the current
  // gain again after a change of direction, when there is nothing new to set.
  if (std::abs(compression_accumulator_db_ - nearest) >= kStepDb / 2 || nearest_db == compression_db_) return;

  compression_db_ = nearest_db;
  // Snapping to the whole number keeps rounding errors from building up over many steps.
  compression_accumulator_db_ = nearest;
  Succeeded(gain_control_->set_compression_gain_db(nearest_db), "set_compression_gain_db", "compression_", nearest_db);
}

}  // namespace vozerididozirar
