/*
 * Runs the mono network reverb as an effect that changes samples in place. The setters only note
 * what is wanted; Process creates the core with the first enabled block, hands it the settings
 * that changed, and then filters. Requests made before there is a core therefore wait for it, and
 * Reset silences the tail but leaves the settings alone.
 */
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "effects/effect_base.h"
#include "effects/effects.h"
#include "effects/reverb_core.h"

namespace varadid {
namespace {

float LevelToFactor(float db) {
  // At this level and below the factor is exactly 0; -20 dB gives 0.1, and 0 dB gives 1.
  constexpr float kOffDb = -90;
  return db > kOffDb ? std::pow(10.0f, db / 20) : 0;
}

/// A value that reaches the core with the next block. Until it has been something else, 0 means "as created".
class Setting {
 public:
  void Request(float value) { requested_ = value; }
  // The exchange stores the wanted value and returns the one before it, so a number is handed to
  // the core once, not with every block.
  bool TakeChange() { return std::exchange(applied_, requested_) != requested_; }
  float value() const { return requested_; }

 private:
  float requested_ = 0;
  float applied_ = 0;
};

class CAudioReverb final : public EffectBase<IReverb> {
 public:
  int Process(int16_t* samples, int count, int sample_rate_hz, int /*channels*/, int /*bits_per_sample*/) override {
    if (!IsEnabled() || !samples) return 0;
    if (!core_) core_.reset(rvb_create(sample_rate_hz, {}));
    // After a failure the next block tries again, with its own rate.
    if (!core_) return -1;
    ApplySettings(*core_);
    rvb_process(*core_, samples, count, LevelToFactor(dry_db_));
    return std::max(count, 0);
  }

  void Reset() override {
    if (IsEnabled() && core_) rvb_flush(*core_);
  }

  bool IsCreated() override { return core_ != nullptr; }

  void SetParam(float room_size, float reverb_time_s, float damping, float input_bandwidth, float dry_db,
                float early_db, float tail_db) override {
    room_size_.Request(room_size);
    reverb_time_s_.Request(reverb_time_s);
    damping_.Request(damping);
    input_bandwidth_.Request(input_bandwidth);
    dry_db_ = dry_db;
    early_db_.Request(early_db);
    tail_db_.Request(tail_db);
  }

  void SetExParam(double, double, double, double, double, double, double, double, double) override {}
  void SetPreset(int) override {}

 private:
  void ApplySettings(ReverbCore& core) {
    // The room size goes first: it sets the gains of the taps from the decay then in force, and a
    // new reverb time after it renews only those of the feedback lines.
    if (room_size_.TakeChange()) rvb_set_room_size(core, room_size_.value());
    if (reverb_time_s_.TakeChange()) rvb_set_reverb_time(core, reverb_time_s_.value());
    if (damping_.TakeChange()) rvb_set_damping(core, damping_.value());
    if (input_bandwidth_.TakeChange()) rvb_set_input_bandwidth(core, input_bandwidth_.value());
    if (early_db_.TakeChange()) rvb_set_early_level(core, LevelToFactor(early_db_.value()));
    if (tail_db_.TakeChange()) rvb_set_tail_level(core, LevelToFactor(tail_db_.value()));
  }

  ScopedReverbCore core_{nullptr, rvb_free};  // Keeps the rate of the first block.
  Setting room_size_;
  Setting reverb_time_s_;
  Setting damping_;
  Setting input_bandwidth_;
  Setting early_db_;
  Setting tail_db_;
  float dry_db_ = 0;
};

}  // namespace

IReverb* CreateReverb() { return new (std::nothrow) CAudioReverb; }

}  // namespace varadid
