#pragma once

#include <ravoaudio/audio_types.h>

#include <cstdint>

namespace varadid {

class IAudioRender;

/// What the file-player manager needs of the engine core. It may call with its own lock held.
class FilePlayerHost {
 public:
  virtual IAudioRender* CreateAudioRender() = 0;
  /// Called on the playout thread. The same operation as AudioTransport's, so that one override serves both.
  virtual void PushOuterData(const void* data, uint32_t byte_count, uint32_t sample_rate_hz, uint32_t channels,
                             int32_t reserved, bool is_float) = 0;
  virtual void SetAudioSourceType(AudioSourceType type) = 0;
  /// Also called by the manager's destructor, so the queues must outlive the manager.
  virtual void ClearMixedBuffer() = 0;

 protected:
  ~FilePlayerHost() = default;
};

}  // namespace varadid
