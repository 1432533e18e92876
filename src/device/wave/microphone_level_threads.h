#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "device/audio_device_generic.h"
#include "device/stream_thread.h"
#include "device/wave/wave_stream.h"
#include "system/scoped_handle.h"

namespace vozerididozirar {

/// Mixer calls can be slow, so two threads read and set the microphone's level for the engine's analog gain control.
/// One thread starts and stops them, without waiting under the device lock.
class MicrophoneLevelThreads {
 public:
  /// `device` is asked for the gain control's switch and the microphone's volume.
  MicrophoneLevelThreads(WaveContext& context, AudioDeviceGeneric& device) : context_(context), device_(device) {}

  /// After a failure, Stop ends the one that did start.
  bool Start();
  /// False while one of them still runs.
  bool Stop(DWORD timeout_ms);

  /// For the audio thread. 0 asks for no change.
  void Request(uint32_t level);

 private:
  DWORD GetterBody();
  DWORD SetterBody();

  WaveContext& context_;
  const DeviceTrace& trace_ = context_.trace;
  AudioDeviceGeneric& device_;
  const ScopedHandle shutdown_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  const ScopedHandle requested_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::atomic<uint32_t> requested_level_ = 0;
  StreamThread getter_;
  StreamThread setter_;
};

}  // namespace vozerididozirar
