#include "mixing/block_mixer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

namespace varadid {

CAudioBlockMixer::CAudioBlockMixer(int samples_per_channel, int channels)
    : samples_per_channel_(samples_per_channel),
      channels_(channels),
      block_bytes_(samples_per_channel > 0 && channels > 0 ? int64_t{samples_per_channel} * channels * 2 : 0),
      bus_(samples_per_channel, channels) {}

void CAudioBlockMixer::Destroy() { delete this; }

bool CAudioBlockMixer::MixBlocks(const AudioBlock* blocks, uint32_t count, void** mixed, int64_t* mixed_length) {
  if (mixed == nullptr || mixed_length == nullptr || !Accepts(blocks, count)) return false;
  void* buffer = std::malloc(static_cast<size_t>(block_bytes_));
  if (buffer == nullptr) return false;
  MixInto(blocks, count, buffer);
  *mixed = buffer;
  *mixed_length = block_bytes_;
  return true;
}

bool CAudioBlockMixer::Mix(const std::vector<const std::string*>& blocks, std::string* mixed) {
  string_blocks_.clear();
  for (const std::string* block : blocks) {
    if (block == nullptr) return false;
    string_blocks_.push_back({block->data(), std::ssize(*block)});
  }
  const auto count = static_cast<uint32_t>(string_blocks_.size());
  if (mixed == nullptr || !Accepts(string_blocks_.data(), count)) return false;
  mixed->resize(static_cast<size_t>(block_bytes_));
  return MixInto(string_blocks_.data(), count, mixed->data());
}

bool CAudioBlockMixer::FreeMixed(void* mixed) {
  if (mixed == nullptr) return false;
  std::free(mixed);
  return true;
}

bool CAudioBlockMixer::MixInto(const AudioBlock* blocks, uint32_t count, void* mixed) {
  if (!Accepts(blocks, count)) return false;
  if (count == 1) {
    std::memmove(mixed, blocks->data, static_cast<size_t>(block_bytes_));
    return true;
  }
  bus_.Begin();
  for (const AudioBlock& block : std::span(blocks, count)) bus_.Add(block.data);
  bus_.Finish(mixed);
  return true;
}

bool CAudioBlockMixer::IsFormatChanged(int samples_per_channel, int channels) const {
  return samples_per_channel != samples_per_channel_ || channels != channels_;
}

bool CAudioBlockMixer::Accepts(const AudioBlock* blocks, uint32_t count) const {
  const auto fits = [this](const AudioBlock& block) { return block.data != nullptr && block.length == block_bytes_; };
  return block_bytes_ > 0 && blocks != nullptr && count > 0 && std::all_of(blocks, blocks + count, fits);
}

}  // namespace varadid

varadid::IAudioBlockMixer* CreateAudioBlockMixer(int samples_per_channel, int channels) {
  return new (std::nothrow) varadid::CAudioBlockMixer(samples_per_channel, channels);
}
