/*
 * Finds clips in interleaved audio and judges whether they were heavy over two adjacent windows.
 * Process() hands each sample to Follow(), whose counters persist per channel, so a run may cross
 * from one block into the next. A finished clip is added to current_, which CloseWindow() weighs
 * together with previous_ before it moves on.
 */
#include "statistics/clipping_detector.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "system/log.h"

namespace varadid {
namespace {

constexpr int kClipLevel = 32000;
constexpr uint64_t kClipRun = 3;     // A clip is a longer run than this above the level,
constexpr uint64_t kReleaseRun = 3;  // and ends with a longer run than this below it.
constexpr uint32_t kBlockMs = 10;
constexpr uint32_t kWindowBlocks = 10;
constexpr uint32_t kWindowMs = kWindowBlocks * kBlockMs;
constexpr float kHeavyShareOfBlock = 0.375f;

}  // namespace

ClippingDetector::Result ClippingDetector::Process(const int16_t* samples, uint32_t channels, uint32_t rate_hz) {
  Result result;
  const uint32_t frames = rate_hz / 100;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    for (uint32_t channel = 0; channel < std::min(channels, kMaxChannels); ++channel) {
      result.clip_ended |= Follow(channels_[channel], samples[frame * channels + channel]);
    }
  }
  if (window_blocks_ == kWindowBlocks) result.heavy_clipping = CloseWindow(channels, frames);
  ++blocks_;
  ++window_blocks_;
  return result;
}

bool ClippingDetector::Follow(Channel& channel, int16_t sample) {
  if (std::abs(sample) > kClipLevel) {
    // Compares the run before this sample, so the fourth loud one sets in_clip.
    channel.in_clip = channel.clipped_run++ >= kClipRun;
    channel.quiet_run = 0;
    return false;
  }
  // Up to three quiet samples leave clipped_run standing: two loud, one quiet and two loud samples
  // make a run of 4, which is a clip.
  if (++channel.quiet_run <= kReleaseRun) return false;

  const uint64_t run = std::exchange(channel.clipped_run, 0);
  // Later quiet samples find the flag cleared, so a clip counts once.
  if (!std::exchange(channel.in_clip, false)) return false;
  ++current_.events;
  current_.clipped_samples += static_cast<uint32_t>(run);
  return true;
}

bool ClippingDetector::CloseWindow(uint32_t channels, uint32_t frames) {
  // Both limits scale with one block, while the sums span two windows. For 2 channels of 480
  // frames they are 480 clips and 360 clipped samples.
  const auto sample_limit = static_cast<uint32_t>(static_cast<float>(channels * frames) * kHeavyShareOfBlock);
  const bool heavy = previous_.events + current_.events > frames ||
                     previous_.clipped_samples + current_.clipped_samples > sample_limit;
  if (heavy) {
    const auto log = [](uint32_t end_ms, Window window) {
      AudioLog("cliped at timeMs %d~%d, clipedCnt %d, clipedSample %d", end_ms - kWindowMs, end_ms, window.events,
               window.clipped_samples);
    };
    log(blocks_ * kBlockMs - kWindowMs, previous_);
    log(blocks_ * kBlockMs, current_);
  }
  previous_ = std::exchange(current_, {});
  window_blocks_ = 0;
  return heavy;
}

}  // namespace varadid
