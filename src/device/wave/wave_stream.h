#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "device/audio_device_buffer.h"
#include "device/wave/wave_port.h"
#include "system/critical_section.h"
#include "system/event.h"

namespace vozerididozirar {

/// What the two streams of a Wave device share.
struct WaveContext {
  explicit WaveContext(int32_t id) : trace(id) {}

  const DeviceTrace trace;
  /// The device lock. The audio thread holds it, once, except while it waits or calls the engine.
  const std::unique_ptr<CriticalSectionWrapper> lock = CriticalSectionWrapper::NewCriticalSection();

  // Under the lock.
  AudioDeviceBuffer* buffer = nullptr;
  int64_t playout_ticks = 0;  ///< Spent in the engine since the last captured block.
};

/// A wave device with its ring of headers, and its life cycle:
///
///   closed -> initialised -> running -> closed
///
/// The audio thread makes the step to running, on request. Used under the device lock, but for the flags and Start.
class WaveStream {
 public:
  WaveStream(const WaveStream&) = delete;
  WaveStream& operator=(const WaveStream&) = delete;

  bool initialized() const { return initialized_; }
  bool running() const { return running_; }

  /// For the next Open.
  void SetStereo(bool stereo) { channels_ = stereo ? 2 : 1; }
  bool stereo() const { return channels_ == 2; }

  /// Waits for the audio thread, so it is called without the device lock. A failure closes the stream.
  int32_t Start();
  void Stop();

  /// For the audio thread. True when the stream has just begun to run.
  bool ServeStartRequest(uint32_t now_ms);
  /// The time since the stream's last pass; 0 unless it runs.
  uint32_t GapMs(uint32_t now_ms) const { return running_ ? now_ms - last_pass_ms_ : 0; }

  std::atomic<bool> has_warning = false;
  std::atomic<bool> has_error = false;

 protected:
  static constexpr size_t kHeaders = 200;
  using Block = std::array<int16_t, size_t{2} * kWaveBlockFrames>;

  struct Texts {
    const char* name;  ///< "playout" or "recording".
    const char* start_timed_out;
    const char* start_failed;
    const char* closed;
  };

  WaveStream(WaveContext& context, const WaveApi& api, const Texts& texts, uint16_t channels);
  virtual ~WaveStream() = default;

  static int64_t PerformanceCounter();

  /// Counts the stream as initialised when it succeeds.
  bool OpenPort(const WaveSelection& selection);
  /// Sets a header on its block, zeroed, and prepares it.
  void PrepareHeader(size_t index);
  void UnprepareHeaders();
  uint32_t block_bytes() const { return kWaveBlockFrames * frame_bytes_; }

  void RaiseWarning();
  void RaiseError();
  /// Calls the engine with the device lock left, and gives the ticks that this took.
  int64_t CallEngine(const auto& call) const {
    const int64_t start_ticks = PerformanceCounter();
    context_.lock->Unlock();
    call();
    context_.lock->Lock();
    return PerformanceCounter() - start_ticks;
  }

  /// Sets audio going, on the audio thread.
  virtual bool Begin(uint32_t now_ms) = 0;
  /// Takes all headers back from the driver.
  virtual void Halt() = 0;

  WaveContext& context_;
  const DeviceTrace& trace_;
  const DeviceTrace utility_trace_;
  uint32_t frame_bytes_ = 0;
  uint32_t last_pass_ms_ = 0;
  size_t next_header_ = 0;
  std::array<WAVEHDR, kHeaders> headers_{};
  std::array<Block, kHeaders> blocks_{};
  WavePort port_;

 private:
  const Texts& texts_;
  const std::unique_ptr<EventWrapper> started_ = EventWrapper::NewEvent();
  uint16_t channels_;
  bool start_requested_ = false;
  std::atomic<bool> initialized_ = false;
  std::atomic<bool> running_ = false;
};

}  // namespace vozerididozirar
