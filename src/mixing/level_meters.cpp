#include "mixing/level_meters.h"

#include <algorithm>
#include <array>
#include <new>

namespace varadid {
namespace {

/// The display step of a peak, 0 to 10: fine for quiet audio, coarse for loud.
int StepOfPeak(int peak) {
  constexpr int kFaintPeak = 250;
  constexpr int kClippedPeak = 32761;
  static constexpr std::array<uint8_t, 33> kStepByThousands = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                                               7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  if (peak <= kFaintPeak) return 0;
  if (peak >= kClippedPeak) return 10;
  return kStepByThousands[std::max(peak / 1000, 1)];
}

}  // namespace

void AudioLevel::Reset() { *this = {}; }

bool AudioLevel::Process(const int16_t* samples, uint32_t bytes, uint8_t /*bytes_per_frame*/) {
  constexpr int kBlocksPerReading = 5;
  if (samples == nullptr && bytes > 0) return false;

  int16_t peak = peak_;
  for (uint32_t i = 0; i < bytes / 2; ++i) peak = std::max(peak, samples[i]);
  peak_ = peak;
  if (++blocks_ < kBlocksPerReading) return false;

  blocks_ = 0;
  step_ = StepOfPeak(peak_);
  peak_ >>= 2;  // The display falls back gradually.
  return true;
}

int AudioLevel::GetLevel() { return step_ * 10; }

void AudioVolume::Reset() { rms_.Clear(); }

bool AudioVolume::Process(const int16_t* samples, uint32_t bytes, uint8_t bytes_per_frame) {
  constexpr float kFullScale = 100;
  constexpr int kRangeDb = 55;
  constexpr float kSmoothing = 0.8f;
  constexpr uint8_t kStereoFrameBytes = 4;
  if (bytes_per_frame == 0 || (samples == nullptr && bytes > 0)) return false;

  // A frame cannot be smaller than a sample; believing that would read past the block.
  const uint32_t frames = bytes / std::max<uint32_t>(bytes_per_frame, sizeof(int16_t));
  rms_.Accumulate(samples, static_cast<int>(frames), bytes_per_frame == kStereoFrameBytes ? 2 : 1);

  const int above_floor_db = kRangeDb - std::min(rms_.TakeLevel(), kRangeDb);
  const float instant = static_cast<float>(above_floor_db) / kRangeDb * kFullScale;
  level_ = static_cast<int>(instant * (1 - kSmoothing) + static_cast<float>(level_) * kSmoothing);
  return true;
}

int AudioVolume::GetLevel() { return level_; }

}  // namespace varadid

varadid::IAudioLevel* CreateAudioLevel(bool volume) {
  if (volume) return new (std::nothrow) varadid::AudioVolume();
  return new (std::nothrow) varadid::AudioLevel();
}
