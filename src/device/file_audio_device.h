#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/audio_device_dummy.h"
#include "device/device_id_name_map.h"
#include "system/file_wrapper.h"
#include "system/thread.h"

namespace vozerididozirar {

/// Plays into one file and captures from another, which it loops, in real time. Both hold raw 48 kHz 16-bit stereo.
/// It has no volumes and the like: those operations refuse, as the dummy device's do.
///
/// One thread controls the device. Each stream has a thread of its own, which alone touches its block and its file
/// while it runs.
class FileAudioDevice final : public AudioDeviceDummy {
 public:
  /// The names are UTF-8.
  FileAudioDevice(int32_t id, const char* input_file_name, const char* output_file_name);
  ~FileAudioDevice() override { Terminate(); }

  int32_t Terminate() override;

  int16_t GetPlayoutDeviceCount() override { return 1; }
  int16_t GetRecordingDeviceCount() override { return 1; }
  int32_t GetPlayoutDeviceName(uint16_t index, char* name, char* id) override { return GetName(index, name, id); }
  int32_t GetRecordingDeviceName(uint16_t index, char* name, char* id) override { return GetName(index, name, id); }
  DeviceIdNameMap* GetRecordingDeviceMap() override { return Filled(capture_map_); }
  DeviceIdNameMap* GetPlayoutDeviceMap() override { return Filled(render_map_); }

  using AudioDeviceDummy::SetPlayoutDevice;
  using AudioDeviceDummy::SetRecordingDevice;
  int32_t SetPlayoutDevice(uint16_t index) override { return index == 0 ? 0 : -1; }
  int32_t SetRecordingDevice(uint16_t index) override { return index == 0 ? 0 : -1; }

  int32_t QueryPlayoutAvailable(bool* available) override { return Answer(available, true); }
  int32_t InitPlayout() override;
  bool IsPlayoutInitialized() const override { return true; }
  int32_t QueryRecordingAvailable(bool* available) override { return Answer(available, true); }
  int32_t InitRecording() override;
  bool IsRecordingInitialized() const override { return true; }

  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool IsPlaying() const override { return playout_.running; }
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool IsRecording() const override { return recording_.running; }

  int32_t InitMicrophone() override { return 0; }
  bool MicrophoneIsInitialized() const override { return true; }

  int32_t QueryStereoPlayoutAvailable(bool* available) override { return Answer(available, true); }
  int32_t EnableStereoPlayout(bool /*enable*/) override { return 0; }
  int32_t IsStereoPlayoutEnabled(bool* enabled) override { return Answer(enabled, true); }
  int32_t QueryStereoRecordingAvailable(bool* available) override { return Answer(available, true); }
  int32_t EnableStereoRecording(bool /*enable*/) override { return 0; }
  int32_t IsStereoRecordingEnabled(bool* enabled) override { return Answer(enabled, true); }

  int32_t ConfigurePlayoutBuffer(PlayoutBufferType /*type*/, uint16_t /*size_ms*/) override { return 0; }
  int32_t GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) override;
  int32_t PlayoutDelay(uint16_t* delay_ms) override { return Answer<uint16_t>(delay_ms, 0); }

  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;

 private:
  static constexpr uint32_t kRateHz = 48000;
  static constexpr uint8_t kChannels = 2;
  static constexpr uint32_t kBlockFrames = kRateHz / 100;

  struct Stream {
    explicit Stream(const char* name) : file_name(name) {}

    bool Start(ThreadRunFunction tick, FileAudioDevice* device, const char* thread_name);
    void Stop();
    /// Does `work` if a block is due, and sleeps for the rest of the block's time. False once stopped.
    bool Tick(const auto& work);

    const std::string file_name;
    const std::unique_ptr<FileWrapper> file = FileWrapper::NewFileWrapper();
    std::array<int16_t, size_t{kBlockFrames} * kChannels> block{};
    std::atomic<bool> running = false;
    std::optional<int64_t> last_block_ms;
    std::unique_ptr<ThreadWrapper> thread;
  };

  template <typename T>
  static int32_t Answer(T* out, T value) {
    *out = value;
    return 0;
  }
  static int32_t GetName(uint16_t index, char* name, char* id);
  static DeviceIdNameMap* Filled(DeviceIdNameMap& map);

  static bool PlayTick(void* self);
  static bool RecordTick(void* self);
  void PlayBlock();
  void RecordBlock();
  void ReadLooped();

  std::atomic<AudioDeviceBuffer*> buffer_ = nullptr;
  DeviceIdNameMap capture_map_;
  DeviceIdNameMap render_map_;
  Stream recording_;
  Stream playout_;
};

}  // namespace vozerididozirar
