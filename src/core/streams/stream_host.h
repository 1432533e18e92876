#pragma once

#include <ravoaudio/audio_capture.h>
#include <ravoaudio/audio_render.h>

namespace varadid {

class CAudioCoreStatics;

/// What the streams need of the engine core. Any thread calls, the audio threads under a manager's lock.
class IStreamHost {
 public:
  /// Outlives every stream. The managers do not ask for it while they are being made or deleted.
  virtual CAudioCoreStatics& Statistics() = 0;

  /// A stream with a new id, which the caller owns. Null when memory runs out.
  virtual IAudioCapture* CreateAudioCapture() = 0;
  virtual IAudioRender* CreateAudioRender() = 0;

  /// Whether the microphone is running.
  virtual bool IsRecording() const = 0;

  /// A render's source had no data.
  virtual void CountRenderNoData() = 0;

 protected:
  ~IStreamHost() = default;
};

}  // namespace varadid
