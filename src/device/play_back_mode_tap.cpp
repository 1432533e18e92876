#include "device/play_back_mode_tap.h"

#include <algorithm>

namespace vozerididozirar {
namespace {

constexpr int32_t kBlocksPerSecond = 100;

bool FitsAudioFrame(uint32_t frames, uint32_t channels) {
  return frames > 0 && uint64_t{frames} * channels <= kAudioFrameMaxSamples;
}

int32_t RateOf(uint32_t block_frames) { return static_cast<int32_t>(block_frames) * kBlocksPerSecond; }

}  // namespace

void PlayBackModeTap::SetOn(bool on) {
  const varadid::CCountedLockGuard guard(lock_);
  on_ = on;
  if (on) return;
  mixer_.reset();
  converter_.Reset();
  ring_.reset();
  rate_hz_ = 0;
  channels_ = 0;
}

void PlayBackModeTap::QueueCapturedBlock(const int16_t* block, uint32_t frames, uint32_t channels) {
  const varadid::CCountedLockGuard guard(lock_);
  if (!on_ || BlockBytes() == 0 || !FitsAudioFrame(frames, channels)) return;

  if (!ring_) ring_ = std::make_unique<varadid::CByteRingBuffer>(kQueuedBlocks * BlockBytes());
  const int bytes =
      converter_.Convert(block, scratch_.samples, RateOf(frames), rate_hz_, static_cast<int>(channels), channels_);
  if (static_cast<uint32_t>(bytes) == BlockBytes()) ring_->Write(scratch_.samples, BlockBytes());
}

void PlayBackModeTap::MixIntoPlayout(int16_t* block, uint32_t frames, uint32_t channels) {
  const varadid::CCountedLockGuard guard(lock_);
  if (!on_) return;

  const int32_t rate_hz = FitsAudioFrame(frames, channels) ? RateOf(frames) : 0;
  if (rate_hz != rate_hz_ || static_cast<int32_t>(channels) != channels_) {
    ring_.reset();  // What it holds is in the old format.
    rate_hz_ = rate_hz;
    channels_ = static_cast<int32_t>(channels);
  }
  if (!ring_ || ring_->Readable() < BlockBytes()) return;

  if (!mixer_ || mixer_->IsFormatChanged(rate_hz_, channels_)) {
    mixer_ = std::make_unique<varadid::CAudioFrameMixer>(rate_hz_, static_cast<int>(frames), channels_);
  }
  std::copy_n(block, frames * channels, mixer_->GetFrame()->samples);
  ring_->ReadIfAvailable(mixer_->GetFrame()->samples, BlockBytes());
  mixer_->Mix(&scratch_);
  std::copy_n(scratch_.samples, frames * channels, block);
}

uint32_t PlayBackModeTap::BlockBytes() const {
  return static_cast<uint32_t>(rate_hz_ / kBlocksPerSecond * channels_) * sizeof(int16_t);
}

}  // namespace vozerididozirar
