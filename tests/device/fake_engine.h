#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/audio_device_module.h"
#include "device/audio_device_notify.h"
#include "support/signals.h"
#include "system/critical_section.h"

namespace test {

/// A transport that takes no sound and gives none; a test overrides what it watches.
struct QuietTransport : vozerididozirar::AudioTransport {
  int32_t Recording(int16_t*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, int32_t, uint32_t, bool,
                    uint32_t&) override {
    return 0;
  }
  int32_t NeedMorePlayData(uint32_t, uint8_t, uint8_t, uint32_t, int16_t*, uint32_t&, int64_t*, int64_t*) override {
    return 0;
  }
};

/// Plays the engine's part towards the device layer. Each stream has a record of its own, without a lock, so that
/// the fake hides no races: set it up before the stream starts and read it after the stream has stopped.
class FakeEngine final : public vozerididozirar::AudioTransport, public vozerididozirar::IAudioDeviceNotify {
 public:
  struct Stream {
    Pcm samples;  ///< What was received, or what is to be played; silence follows it.
    std::vector<uint32_t> block_frames;
    uint32_t rate_hz = 0;
    uint32_t channels = 0;
    std::function<void()> on_block;
  };

  /// What came with a captured block.
  struct Circumstances {
    uint32_t total_delay_ms;
    uint32_t mic_level;
    bool key_pressed;
    int32_t clock_drift = 0;
  };

  Stream captured;
  Stream playout;
  Stream default_loopback;
  Stream selected_loopback;
  std::vector<Circumstances> circumstances;
  std::atomic<uint32_t> wanted_mic_level = 0;

  /// Plays `playout.samples` again from their start.
  void RewindPlayout() { played_ = 0; }

  /// The device events since the last call.
  std::vector<std::string> TakeEvents() {
    const vozerididozirar::CriticalSectionGuard guard(*events_lock_);
    return std::exchange(events_, {});
  }

  int32_t Recording(int16_t* samples, uint32_t frames, uint8_t frame_bytes, uint8_t channels, uint32_t rate_hz,
                    uint32_t total_delay_ms, int32_t clock_drift, uint32_t mic_level, bool key_pressed,
                    uint32_t& new_mic_level) override {
    circumstances.push_back({total_delay_ms, mic_level, key_pressed, clock_drift});
    new_mic_level = wanted_mic_level.load(std::memory_order_relaxed);
    Receive(captured, samples, frames * frame_bytes, rate_hz, channels);
    return 0;
  }

  int32_t NeedMorePlayData(uint32_t frames, uint8_t, uint8_t channels, uint32_t rate_hz, int16_t* samples,
                           uint32_t& delivered, int64_t*, int64_t*) override {
    const size_t count = std::min<size_t>(frames * channels, playout.samples.size() - played_);
    std::copy_n(playout.samples.data() + played_, count, samples);
    played_ += count;
    delivered = static_cast<uint32_t>(count / channels);
    NoteBlock(playout, frames, rate_hz, channels);
    return 0;
  }

  void Loopback(const int16_t* samples, uint32_t bytes, uint32_t rate_hz, uint32_t channels, int32_t,
                int32_t) override {
    Receive(default_loopback, samples, bytes, rate_hz, channels);
  }

  void SelectLoopback(const int16_t* samples, uint32_t bytes, uint32_t rate_hz, uint32_t channels, int32_t,
                      int32_t) override {
    Receive(selected_loopback, samples, bytes, rate_hz, channels);
  }

  void OnBluetoothPlug(bool) override {}
  void OnHeadsetPlug(bool) override {}
  void OnReceivePhoneCall(bool) override {}
  void OnCaptureError(int32_t code) override { Note("capture " + std::to_string(code)); }
  void OnRenderError(int32_t code) override { Note("render " + std::to_string(code)); }
  void OnRecordPermission(bool granted) override { Note(granted ? "permitted" : "not permitted"); }
  void OnRecordingDevicePlugout() override { Note("microphone out"); }
  void OnRenderingDevicePlugout() override { Note("speaker out"); }
  void OnSystemDefaultRenderDeviceRefresh() override { Note("default speaker"); }
  void OnDeviceRefresh() override { Note("refresh"); }

 private:
  static void NoteBlock(Stream& stream, uint32_t frames, uint32_t rate_hz, uint32_t channels) {
    stream.block_frames.push_back(frames);
    stream.rate_hz = rate_hz;
    stream.channels = channels;
    if (stream.on_block) stream.on_block();
  }

  static void Receive(Stream& stream, const int16_t* samples, uint32_t bytes, uint32_t rate_hz, uint32_t channels) {
    stream.samples.insert(stream.samples.end(), samples, samples + bytes / 2);
    NoteBlock(stream, bytes / 2 / channels, rate_hz, channels);
  }

  void Note(std::string event) {
    const vozerididozirar::CriticalSectionGuard guard(*events_lock_);
    events_.push_back(std::move(event));
  }

  size_t played_ = 0;
  const std::unique_ptr<vozerididozirar::CriticalSectionWrapper> events_lock_ =
      vozerididozirar::CriticalSectionWrapper::NewCriticalSection();
  std::vector<std::string> events_;
};

struct ReleaseModule {
  void operator()(vozerididozirar::AudioDeviceModule* module) const { module->Release(); }
};
using ModulePtr = std::unique_ptr<vozerididozirar::AudioDeviceModule, ReleaseModule>;

/// A module that is not initialised yet, or null.
inline ModulePtr NewModule(vozerididozirar::AudioLayer layer = vozerididozirar::kPlatformDefaultAudio) {
  ModulePtr module(vozerididozirar::CreateAudioDeviceModule(1, layer));
  if (module) module->AddRef();
  return module;
}

/// A module set up in the engine's order, on the default devices.
inline ModulePtr OpenModule(FakeEngine& engine,
                            vozerididozirar::AudioLayer layer = vozerididozirar::kPlatformDefaultAudio) {
  ModulePtr module = NewModule(layer);
  if (!module) return nullptr;
  module->RegisterAudioCallback(&engine);
  module->Init();
  module->SetPlayoutDevice(vozerididozirar::kDefaultDevice);
  module->InitSpeaker();
  module->SetRecordingDevice(vozerididozirar::kDefaultDevice);
  module->InitMicrophone();
  return module;
}

}  // namespace test
