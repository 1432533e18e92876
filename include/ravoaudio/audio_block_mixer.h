#pragma once

#include <ravoaudio/api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varadid {

/// One input of IAudioBlockMixer::MixBlocks().
struct AudioBlock {
  const void* data;  ///< Interleaved 16-bit PCM.
  int64_t length;    ///< In bytes.
};

/// Sums blocks of interleaved 16-bit PCM that all have the size and channel count it was made for.
///
/// A sum that fits 16 bits is exact. When it does not fit, the gain of that channel falls by 1/32 with every block
/// until it does, and afterwards rises again at the same pace; what is still too loud meanwhile is clipped. Use one
/// mixer for one stream, since the gain carries over. A single block is copied and leaves the gain alone.
///
/// A mixer needs no engine. Use it from one thread at a time.
class IAudioBlockMixer {
 public:
  virtual ~IAudioBlockMixer() = default;
  virtual void Destroy() = 0;

  /// Mixes `count` blocks into a new buffer, which the caller gives back with FreeMixed().
  /// False, with nothing written, when there is no block or one has the wrong length.
  virtual bool MixBlocks(const AudioBlock* blocks, uint32_t count, void** mixed, int64_t* mixed_length) = 0;

  /// The same for byte strings; `mixed` is replaced. Only for clients built with this library's C++ runtime.
  virtual bool Mix(const std::vector<const std::string*>& blocks, std::string* mixed) = 0;

  /// Frees a result of MixBlocks(). False for null.
  virtual bool FreeMixed(void* mixed) = 0;
};

}  // namespace varadid

/// Makes a mixer for blocks of `samples_per_channel` * `channels` * 2 bytes, which the caller ends with Destroy().
/// Null when memory runs out.
RAVOAUDIO_API varadid::IAudioBlockMixer* CreateAudioBlockMixer(int samples_per_channel, int channels);
