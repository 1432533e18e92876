#pragma once

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <cstdint>

#include "device/core_audio/audio_stream.h"

namespace vozerididozirar {

/// Plays the engine's mix: at every event of the endpoint it fills the free part of the endpoint's buffer with whole
/// 10 ms blocks, and keeps the playout delay current.
class RenderStream final : public AudioStream {
 public:
  explicit RenderStream(StreamContext& context);

  /// Under the device lock.
  bool Open(IMMDevice& endpoint);
  /// A failure closes the stream.
  int32_t Start();
  int32_t Stop();

 private:
  void Release() override;
  void Drain() override;

  ThreadEnd RenderThreadBody();
  HRESULT PrimeWithSilence();
  Step FillFreeSpace(IAudioClock* clock);
  Step RenderBlock();
  void UpdatePlayoutDelay(IAudioClock& clock) const;
  double BufferMs() const { return 10.0 * buffer_frames_ / format_.block_frames(); }

  const ScopedHandle samples_ready_ = NewEvent();

  // Under the device lock.
  ComPtr<IAudioRenderClient> service_;
  UINT32 buffer_frames_ = 0;
  uint64_t frames_written_ = 0;
};

}  // namespace vozerididozirar
