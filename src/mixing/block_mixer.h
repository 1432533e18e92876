#pragma once

#include <ravoaudio/audio_block_mixer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mixing/mix_bus.h"

namespace varadid {

class CAudioBlockMixer final : public IAudioBlockMixer {
 public:
  CAudioBlockMixer(int samples_per_channel, int channels);

  void Destroy() override;
  bool MixBlocks(const AudioBlock* blocks, uint32_t count, void** mixed, int64_t* mixed_length) override;
  bool Mix(const std::vector<const std::string*>& blocks, std::string* mixed) override;
  bool FreeMixed(void* mixed) override;

  /// Mixes into the caller's buffer of one block, which may be one of the inputs. Allocates nothing once running, so
  /// this is the form for the audio threads.
  bool MixInto(const AudioBlock* blocks, uint32_t count, void* mixed);

  bool IsFormatChanged(int samples_per_channel, int channels) const;

 private:
  bool Accepts(const AudioBlock* blocks, uint32_t count) const;

  const int samples_per_channel_;
  const int channels_;
  const int64_t block_bytes_;
  MixBus bus_;
  std::vector<AudioBlock> string_blocks_;  // Scratch of Mix().
};

}  // namespace varadid
