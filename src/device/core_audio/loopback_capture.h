#pragma once

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <vector>

#include "device/core_audio/audio_stream.h"

namespace vozerididozirar {

/// Captures what one render endpoint plays. A loopback client signals no events, so a timer polls it twice a period.
class LoopbackCapture final : public AudioStream {
 public:
  /// What differs between the two loopbacks of a device: their texts, and their stream in the device buffer.
  struct Profile;
  static const Profile kDefault;
  static const Profile kSelected;

  LoopbackCapture(StreamContext& context, const Profile& profile);

  /// Under the device lock.
  bool Open(IMMDevice& endpoint, REFERENCE_TIME buffer_duration_hns, bool prefer_stereo);
  /// Tells the device buffer the format that Open has found. Without the device lock.
  void AnnounceFormat() const;
  bool Start();

 private:
  void Release() override;
  void OnThreadEnd() override;

  ThreadEnd LoopbackThreadBody();
  Step ArmTimer() const;
  Step ReadPackets();
  void TracePacket(uint32_t frames, DWORD flags);

  const Profile& profile_;
  const ScopedHandle timer_{CreateWaitableTimerW(nullptr, FALSE, nullptr)};
  ComPtr<IAudioCaptureClient> service_;  // Under the device lock.

  // The thread's own.
  std::vector<BYTE> packet_;
  bool first_packet_ = true;
};

/// The two loopbacks of a device, which open, start and stop together: that of the default render endpoint, and that
/// of the endpoint selected for playout when it is another. Whatever fails leaves both closed.
class LoopbackPair {
 public:
  explicit LoopbackPair(StreamContext& context);

  bool initialized() const { return default_.initialized(); }

  /// Without the device lock. `selected` is null when it is the default endpoint, or there is none.
  bool Open(IMMDevice& default_endpoint, IMMDevice* selected, bool low_latency, bool prefer_stereo);
  bool Start();
  bool Stop();
  /// See AudioStream::FinishStopping; the time is for both together.
  bool FinishStopping(DWORD timeout_ms);

 private:
  StreamContext& context_;
  LoopbackCapture default_;
  LoopbackCapture selected_;
};

}  // namespace vozerididozirar
