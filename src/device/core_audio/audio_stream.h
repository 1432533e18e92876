#pragma once

#include <windows.h>

#include <audioclient.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "device/audio_device_buffer.h"
#include "device/core_audio/com.h"
#include "device/core_audio/format_negotiation.h"
#include "device/core_audio/multimedia_scheduler.h"
#include "device/device_trace.h"
#include "device/stream_thread.h"
#include "system/critical_section.h"
#include "system/scoped_handle.h"

namespace vozerididozirar {

/// What the streams of one device share.
struct StreamContext {
  explicit StreamContext(int32_t id) : trace(id), scheduler(trace) {}

  const DeviceTrace trace;
  const MultimediaScheduler scheduler;
  /// The device lock. A stream's thread holds it except while it waits or calls the engine.
  const std::unique_ptr<CriticalSectionWrapper> lock = CriticalSectionWrapper::NewCriticalSection();
  AudioDeviceBuffer* buffer = nullptr;

  // From the render thread to the capture thread.
  std::atomic<uint32_t> playout_delay_ms = 0;
  std::atomic<int64_t> render_delivery_ticks = 0;
};

/// What a stream's thread is called, and what it traces.
struct StreamThreadTexts {
  const char* name;
  const char* no_com;
  MultimediaScheduler::Texts scheduler;
  const char* timed_out = "";  ///< Only for a thread that waits with a time limit.
  const char* wait_failed;
  const char* client_gone;
  const char* ended_on_error;
  const char* ended_properly;
};

/// What render, capture and loopback have in common: a client, a thread that serves it, and their life cycle.
///
///   closed -> initialised -> running -> closed
///
/// A thread that ends on an error leaves the stream running until it is stopped. A thread that does not end in time
/// leaves it closed to the outside, but keeps the client and the request to stop; the stream cannot be opened again
/// until FinishStopping has seen that thread out.
///
/// One thread controls a stream. It calls whatever waits without the device lock.
class AudioStream {
 public:
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  bool initialized() const { return initialized_; }
  bool running() const { return running_; }
  bool has_thread() const { return thread_.exists(); }
  /// Whether the thread has ended on an error since the last ClearError.
  bool has_error() const { return has_error_; }
  void ClearError() { has_error_ = false; }

  // Under the device lock.
  void PreferStereo(bool stereo);
  bool prefers_stereo() const { return prefer_stereo_; }
  bool is_stereo() const { return format_.channels == 2; }

  /// Closes the stream to the outside, and asks its threads to end.
  void RequestStop();
  /// After RequestStop, waits for the threads and releases the client. False while one of them still runs.
  bool FinishStopping(DWORD timeout_ms);

 protected:
  static constexpr DWORD kStartTimeoutMs = 1000;
  static constexpr DWORD kStopTimeoutMs = 2000;
  /// An endpoint that signals nothing for this long is taken for dead.
  static constexpr DWORD kEventTimeoutMs = 500;
  static constexpr REFERENCE_TIME kBufferDurationHns = 50 * kHnsPerMs;

  /// Why a thread's loop is over.
  struct ThreadEnd {
    enum Kind { kStopped, kError, kNotStarted };

    Kind kind;
    HRESULT result = S_OK;
  };
  /// What one step of the loop gives: nothing, to go on.
  using Step = std::optional<ThreadEnd>;

  AudioStream(StreamContext& context, const StreamThreadTexts& texts);
  virtual ~AudioStream() = default;

  static Step EndOnFailure(HRESULT result) { return FAILED(result) ? Step({ThreadEnd::kError, result}) : Step(); }
  static ScopedHandle NewEvent() { return ScopedHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr)); }
  static int64_t PerformanceCounter();

  /// The last steps of opening: traces the buffer's size, sets the event, if any, and takes the service.
  template <typename Service>
  HRESULT Connect(const char* size_format, std::optional<HANDLE> samples_ready, ComPtr<Service>& service) {
    UINT32 frames = 0;
    if (SUCCEEDED(client_->GetBufferSize(&frames))) trace_.Info(size_format, frames, frames * format_.frame_bytes());
    const HRESULT result = samples_ready ? client_->SetEventHandle(*samples_ready) : S_OK;
    return FAILED(result) ? result : client_->GetService(__uuidof(Service), service.ReceiveVoid());
  }
  /// Counts the stream as initialised, or traces the failure and releases what was opened.
  bool FinishOpening(HRESULT result, const char* success_text);
  /// Null, after a trace, when none is attached.
  AudioDeviceBuffer* BufferForSetUp() const;
  /// Releases the client and its service. Under the device lock.
  virtual void Release() = 0;

  /// Starts the time-critical thread. `body` runs under the device lock, with COM and the scheduler set up.
  bool StartThread(std::function<ThreadEnd()> body) { return StartThread(std::move(body), texts_); }
  /// The same for a thread with texts of its own.
  bool StartThread(std::function<ThreadEnd()> body, const StreamThreadTexts& texts);
  /// Waits for the thread to report that audio flows, and then counts the stream as running.
  bool AwaitStart();
  virtual bool JoinThreads(DWORD timeout_ms) { return thread_.Join(timeout_ms); }

  // For the stream's thread.
  void ReportStarted() const { SetEvent(started_.get()); }
  /// Starts the client, then calls `serve` each time `work` is signalled, until it or the stream ends.
  ThreadEnd Serve(HANDLE work, DWORD timeout_ms, const std::function<Step()>& serve);
  /// Calls `action` with the device lock left.
  auto WithoutLock(const auto& action) const {
    context_.lock->Unlock();
    const auto result = action();
    context_.lock->Lock();
    return result;
  }
  bool stop_requested() const { return stop_requested_; }
  /// To be asked whenever the lock has been taken again: the stream may have been stopped meanwhile.
  Step CheckStillOpen() const;
  /// Traces the client's timing with the prefix "[REND]" or "[CAPT]", and gives its latency plus one period.
  HRESULT ReadLatency(const char* prefix, REFERENCE_TIME& latency_hns) const;
  /// Appends a captured packet to `bytes`; zeros in place of one that is flagged silent or has no data.
  void AppendFrames(const BYTE* data, uint32_t frames, DWORD flags, std::vector<BYTE>& bytes) const;
  /// After a request to stop, before the client is stopped.
  virtual void Drain() {}
  /// The thread's last act, under the device lock.
  virtual void OnThreadEnd() {}

  StreamContext& context_;
  const DeviceTrace& trace_;
  std::atomic<bool> initialized_ = false;
  /// Stays set from RequestStop until every thread has ended.
  const ScopedHandle shutdown_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  StreamThread thread_;

  // Under the device lock.
  ComPtr<IAudioClient> client_;
  StreamFormat format_;

 private:
  DWORD RunThread(const std::function<ThreadEnd()>& body, const StreamThreadTexts& texts);
  Step WaitFor(HANDLE work, DWORD timeout_ms) const;
  void Conclude(const ThreadEnd& end, const StreamThreadTexts& texts);

  const StreamThreadTexts& texts_;
  const ScopedHandle started_ = NewEvent();
  std::atomic<bool> running_ = false;
  std::atomic<bool> stop_requested_ = false;
  std::atomic<bool> has_error_ = false;
  bool prefer_stereo_ = true;
};

}  // namespace vozerididozirar
