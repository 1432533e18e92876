#pragma once

#include <cstdint>
#include <memory>

/// A mono reverb on a network of four delay lines that feed each other, with four early reflections in front.
/// One thread at a time; only creation allocates.
namespace varadid {

struct ReverbSettings {
  float max_room_size = 600;  ///< Sizes are the path of the longest echo, in metres.
  float room_size = 50;
  float reverb_time_s = 7;  ///< Until the tail is 60 dB down.
  float damping = 0.5f;
  float spread = 15;
  float input_bandwidth = 0.5f;
  float early_level = 0.5f;
  float tail_level = 0.5f;
};

struct ReverbCore;

/// Null for a rate that is no effect rate, and when memory runs out.
ReverbCore* rvb_create(int sample_rate_hz, const ReverbSettings& settings);
void rvb_free(ReverbCore* core);
using ScopedReverbCore = std::unique_ptr<ReverbCore, decltype(&rvb_free)>;

/// Silences the tail.
void rvb_flush(ReverbCore& core);
void rvb_process(ReverbCore& core, int16_t* samples, int count, float dry_factor);

/// Limited to the sizes that the delay lines hold.
void rvb_set_room_size(ReverbCore& core, float size);
/// A negative time is ignored.
void rvb_set_reverb_time(ReverbCore& core, float seconds);
void rvb_set_damping(ReverbCore& core, float damping);
void rvb_set_input_bandwidth(ReverbCore& core, float bandwidth);
void rvb_set_early_level(ReverbCore& core, float factor);
void rvb_set_tail_level(ReverbCore& core, float factor);

}  // namespace varadid
