#pragma once

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "device/audio_device_generic.h"
#include "device/core_audio/audio_stream.h"
#include "device/core_audio/voice_capture.h"

namespace vozerididozirar {

/// Records the microphone: regroups the endpoint's packets into 10 ms blocks and delivers each with the delays.
/// Volume calls can be slow, so two more threads read and set the level for the engine's analog gain control.
class CaptureStream final : public AudioStream {
 public:
  /// `device` is asked for the gain control's switch and the microphone's volume.
  CaptureStream(StreamContext& context, AudioDeviceGeneric& device, VoiceCapture& voice_capture);

  // Under the device lock, in this order.
  bool ReadCounterFrequency();
  bool Open(IMMDevice& endpoint);
  /// In place of Open while the voice-capture object is enabled, once that is configured.
  bool InitRecordingThroughDmo();

  /// A failure closes the stream.
  int32_t Start();
  int32_t Stop();

  uint32_t delay_ms() const { return delay_ms_; }
  /// The share of the time that the engine spends in the capture and render deliveries, averaged over a second.
  float cpu_load() const { return cpu_load_; }

 private:
  void Release() override;
  bool JoinThreads(DWORD timeout_ms) override;
  void OnThreadEnd() override;
  void AnnounceFormat() const;
  bool StartThreads();

  ThreadEnd CaptureThreadBody();
  HRESULT PrepareSyncBuffer();
  Step ReadPackets();
  void AppendPacket(const BYTE* data, uint32_t frames, DWORD flags);
  uint32_t MeasureDelayMs(UINT64 packet_time_hns) const;
  Step DeliverBlocks();
  void DeliverBlock(AudioDeviceBuffer& buffer, const BYTE* block, uint32_t playout_delay_ms, uint32_t delay_ms);
  void PassOnNewMicLevel();

  ThreadEnd DmoCaptureThreadBody();
  Step PollDmo();

  DWORD CaptureVolumeGetterBody();
  DWORD CaptureVolumeSetterBody();

  AudioDeviceGeneric& device_;
  VoiceCapture& voice_capture_;
  const ScopedHandle samples_ready_ = NewEvent();
  const ScopedHandle set_volume_ = NewEvent();
  std::atomic<uint16_t> new_mic_level_ = 0;
  std::atomic<uint32_t> delay_ms_ = 0;
  std::atomic<float> cpu_load_ = 0;
  bool dmo_freed_ = true;  // The controlling thread's own.

  // Under the device lock.
  ComPtr<IAudioCaptureClient> service_;
  int64_t counter_frequency_hz_ = 1;
  std::vector<BYTE> sync_buffer_;  // Captured frames that do not make a whole block yet.
  uint32_t frames_since_log_ = 0;
  uint32_t blocks_since_log_ = 0;

  StreamThread volume_getter_;
  StreamThread volume_setter_;
};

}  // namespace vozerididozirar
