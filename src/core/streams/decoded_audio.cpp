#include "core/streams/decoded_audio.h"

#include <ravoaudio/audio_accelerate.h>

#include <algorithm>
#include <cstring>

namespace varadid {
namespace {

constexpr int kRingBlocks = 20;
constexpr int kShortenedBlocks = 3;

}  // namespace

void DecodedAudio::Close() {
  waiting_.clear();
  CCountedLockGuard guard(lock_);
  format_ = kInitialFormat;
  ring_.reset();
}

void DecodedAudio::Open(PcmFormat format) {
  waiting_.clear();
  shortened_.resize(static_cast<size_t>(kShortenedBlocks) * format.BlockSamples());
  CCountedLockGuard guard(lock_);
  format_ = format;
  ring_.emplace(kRingBlocks * format.BlockBytes());
}

void DecodedAudio::Append(const std::string& pcm) {
  // Part of a sample frame, from a damaged packet, would shift everything after it.
  const size_t bytes = pcm.size() - pcm.size() % format_.FrameBytes();
  if (bytes == 0) return;
  const size_t start = waiting_.size();
  waiting_.resize(start + bytes / sizeof(int16_t));
  std::memcpy(&waiting_[start], pcm.data(), bytes);
}

void DecodedAudio::Move() {
  if (!ring_ || waiting_.empty()) return;
  const int samples = static_cast<int>(std::min(waiting_.size(), ring_->FreeSpace() / sizeof(int16_t)));
  ring_->Write(waiting_.data(), samples * sizeof(int16_t));
  waiting_.erase(waiting_.begin(), waiting_.begin() + samples);
}

void DecodedAudio::MoveShortened() {
  if (!ring_ || waiting_.size() < shortened_.size() || ring_->FreeSpace() < shortened_.size() * sizeof(int16_t)) return;
  const int samples = static_cast<int>(shortened_.size());
  int32_t kept = samples;
  AccelerateSoundProcess(format_.rate_hz, format_.channels, waiting_.data(), samples, shortened_.data(), &kept);
  ring_->Write(shortened_.data(), kept * sizeof(int16_t));
  removed_bytes_ += (samples - kept) * sizeof(int16_t);
  waiting_.erase(waiting_.begin(), waiting_.begin() + samples);
}

double DecodedAudio::ReadyMs() const { return ring_ ? ToMs(ring_->Readable()) : 0; }

double DecodedAudio::QueuedMs() const {
  return ring_ ? ToMs(ring_->Readable() + waiting_.size() * sizeof(int16_t)) : 0;
}

double DecodedAudio::RemovedMs() const { return ring_ ? ToMs(removed_bytes_) : 0; }

double DecodedAudio::ToMs(size_t bytes) const { return static_cast<double>(bytes) / format_.BlockBytes() * 10; }

PcmFormat DecodedAudio::AnnounceFormat() {
  CCountedLockGuard guard(lock_);
  announced_ = format_;
  return format_;
}

bool DecodedAudio::Read(void* buffer, int bytes) {
  CCountedLockGuard guard(lock_);
  return ring_ && announced_ == format_ && ring_->ReadIfAvailable(buffer, bytes);
}

uint32_t DecodedAudio::ReadyBytes() {
  CCountedLockGuard guard(lock_);
  return ring_ ? ring_->Readable() : 0;
}

}  // namespace varadid
