#include "device/core_audio/capture_stream.h"

#include <algorithm>
#include <array>

#include "device/keyboard.h"

namespace vozerididozirar {
namespace {

constexpr StreamThreadTexts kTexts = {
    .name = "core_audio_capture_thread",
    .no_com = "failed to initialize COM in capture thread",
    .scheduler = {.boost_failed = "failed to boost rec-thread using MMCSS",
                  .registered = "capture thread is now registered with MMCSS (taskIndex=%d)",
                  .refused = "failed to enable MMCSS on capture thread (err=%d)"},
    .timed_out = "capture event timed out after 0.5 seconds",
    .wait_failed = "unknown wait termination on capture side",
    .client_gone = "input state has been modified during unlocked period",
    .ended_on_error = "kRecordingError message posted: capturing thread has ended pre-maturely",
    .ended_properly = "_Capturing thread is now terminated properly",
};

constexpr StreamThreadTexts kDmoTexts = {
    .name = kTexts.name,
    .no_com = "failed to initialize COM in polling DMO thread",
    .scheduler = kTexts.scheduler,
    .wait_failed = "Unknown wait termination on capture side",
    .client_gone = kTexts.client_gone,
    .ended_on_error = "kRecordingError message posted: capturing thread has ended prematurely",
    .ended_properly = "Capturing thread is now terminated properly",
};

constexpr DWORD kDmoPollMs = 5;
constexpr uint32_t kBlockMs = 10;
constexpr uint32_t kLogIntervalS = 10;
constexpr uint32_t kBlocksPerLog = kLogIntervalS * 1000 / kBlockMs;
constexpr DWORD kVolumePollMs = 1000;
// Per block; the sum then covers about the last hundred blocks, which is one second.
constexpr float kCpuLoadDecay = 0.99f;

}  // namespace

CaptureStream::CaptureStream(StreamContext& context, AudioDeviceGeneric& device, VoiceCapture& voice_capture)
    : AudioStream(context, kTexts), device_(device), voice_capture_(voice_capture) {}

bool CaptureStream::ReadCounterFrequency() {
  LARGE_INTEGER frequency{};
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return false;
  counter_frequency_hz_ = frequency.QuadPart;
  return true;
}

bool CaptureStream::Open(IMMDevice& endpoint) {
  const StreamRequest request{kCaptureNegotiation, AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                              kBufferDurationHns, prefers_stereo()};
  HRESULT result = OpenAudioClient(endpoint, request, trace_, client_, format_);
  if (SUCCEEDED(result)) {
    AnnounceFormat();
    result = Connect("IAudioClient::GetBufferSize() => %u (<=> %u bytes)", samples_ready_.get(), service_);
  }
  return FinishOpening(result, "capture side is now initialized");
}

bool CaptureStream::InitRecordingThroughDmo() {
  HRESULT result = voice_capture_.SetOutputType();
  if (SUCCEEDED(result)) {
    format_ = {.rate_hz = VoiceCapture::kRateHz, .channels = 1};
    AnnounceFormat();
    result = voice_capture_.AllocateResources();
  }
  return FinishOpening(result, "Capture side is now initialized");
}

void CaptureStream::AnnounceFormat() const {
  AudioDeviceBuffer* buffer = BufferForSetUp();
  if (buffer == nullptr) return;
  buffer->SetRecordingDataFormat(format_.data_format, format_.channel_mask);
  buffer->SetRecordingSampleRate(format_.rate_hz);
  buffer->SetRecordingChannels(static_cast<uint8_t>(format_.channels));
}

int32_t CaptureStream::Start() {
  if (!initialized()) return -1;
  if (has_thread()) return 0;
  if (voice_capture_.enabled() && !device_.IsPlaying()) {
    return trace_.Fail("Playout must be started before recording when using the built-in AEC");
  }

  cpu_load_ = 0;
  context_.render_delivery_ticks = 0;
  if (StartThreads()) {
    if (AwaitStart()) {
      trace_.Info("capture audio stream has now started...");
      return 0;
    }
    trace_.Info("capturing did not start up properly");
  }
  Stop();
  return -1;
}

bool CaptureStream::StartThreads() {
  const bool started = voice_capture_.enabled() ? StartThread([this] { return DmoCaptureThreadBody(); }, kDmoTexts)
                                                : StartThread([this] { return CaptureThreadBody(); });
  if (!started) {
    trace_.Error("failed to create the recording thread");
  } else if (!volume_getter_.Start([this] { return CaptureVolumeGetterBody(); }, THREAD_PRIORITY_NORMAL)) {
    trace_.Error("  failed to create the volume getter thread");
  } else if (!volume_setter_.Start([this] { return CaptureVolumeSetterBody(); }, THREAD_PRIORITY_NORMAL)) {
    trace_.Error("  failed to create the volume setter thread");
  } else {
    return true;
  }
  return false;
}

int32_t CaptureStream::Stop() {
  if (!initialized()) return 0;
  trace_.Info(has_thread() ? "closing down the core_audio_capture_thread..."
                           : "no capturing stream is active => close down WASAPI only");
  RequestStop();
  const bool stopped = FinishStopping(kStopTimeoutMs);
  delay_ms_ = 0;
  return stopped && dmo_freed_ ? 0 : -1;
}

bool CaptureStream::JoinThreads(DWORD timeout_ms) {
  bool all_ended = true;
  const auto join = [&](StreamThread& thread, const char* closed, const char* failed) {
    if (!thread.exists()) return;
    const bool ended = thread.Join(timeout_ms);
    trace_.Emit(ended ? kTraceDebugInfo : kTraceError, ended ? closed : failed);
    all_ended = all_ended && ended;
  };
  join(thread_, "core_audio_capture_thread is now closed", "failed to close down core_audio_capture_thread");
  join(volume_getter_, "  volume getter thread is now closed", "  failed to close down volume getter thread");
  join(volume_setter_, "  volume setter thread is now closed", "  failed to close down volume setter thread");
  return all_ended;
}

void CaptureStream::Release() {
  service_.Reset();
  client_.Reset();
  dmo_freed_ = voice_capture_.FreeResources() == 0;
}

// The microphone is let go at once, also after an error, without waiting for the engine to stop the stream.
void CaptureStream::OnThreadEnd() {
  if (!client_) return;
  service_.Reset();
  client_.Reset();
  trace_.Info("_Capturing from capturing thread terminated SAFE_RELEASE _ptrClientIn");
  trace_.Info("_Capturing from capturing thread terminated SAFE_RELEASE _ptrCaptureClient");
  trace_.Info("_Capturing from capturing thread terminated _UnLock");
}

AudioStream::ThreadEnd CaptureStream::CaptureThreadBody() {
  if (!client_) {
    trace_.Error("input state has been modified before capture loop starts.");
    return {ThreadEnd::kNotStarted};
  }
  if (const HRESULT result = PrepareSyncBuffer(); FAILED(result)) return {ThreadEnd::kError, result};
  return Serve(samples_ready_.get(), kEventTimeoutMs, [this] { return ReadPackets(); });
}

HRESULT CaptureStream::PrepareSyncBuffer() {
  UINT32 buffer_frames = 0;
  if (const HRESULT result = client_->GetBufferSize(&buffer_frames); FAILED(result)) return result;
  trace_.Info("[CAPT] size of buffer       : %u", buffer_frames);

  const uint32_t sync_bytes = 2 * buffer_frames * format_.frame_bytes();
  sync_buffer_.clear();
  sync_buffer_.reserve(sync_bytes);
  trace_.Info("[CAPT] size of sync buffer  : %u [bytes]", sync_bytes);

  REFERENCE_TIME latency_hns = 0;
  if (const HRESULT result = ReadLatency("[CAPT]", latency_hns); FAILED(result)) return result;
  trace_.Info("[CAPT] extraDelayMS         : %3.2f", static_cast<double>(latency_hns) / kHnsPerMs);
  trace_.Info("[CAPT] endpointBufferSizeMS : %3.2f", 10.0 * buffer_frames / format_.block_frames());
  return S_OK;
}

AudioStream::Step CaptureStream::ReadPackets() {
  while (true) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 position = 0;
    UINT64 time_hns = 0;
    const HRESULT result = service_->GetBuffer(&data, &frames, &flags, &position, &time_hns);
    if (result == AUDCLNT_S_BUFFER_EMPTY) return std::nullopt;
    if (FAILED(result)) {
      trace_.Error("IAudioCaptureClient::GetBuffer returned AUDCLNT_E_BUFFER_ERROR, hr = 0x%08X", result);
      return EndOnFailure(result);
    }
    AppendPacket(data, frames, flags);
    if (const Step end = EndOnFailure(service_->ReleaseBuffer(frames))) return end;

    delay_ms_ = MeasureDelayMs(time_hns);
    if (const Step end = DeliverBlocks()) return end;
    PassOnNewMicLevel();
  }
}

void CaptureStream::AppendPacket(const BYTE* data, uint32_t frames, DWORD flags) {
  frames_since_log_ += frames;
  if (frames_since_log_ >= kLogIntervalS * format_.rate_hz) {
    trace_.Info("_recSampleRate_10sec(%u), samples rate _recSampleRate %u, _recChannels %d", frames_since_log_,
                format_.rate_hz, format_.channels);
    frames_since_log_ = 0;
  }
  if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) trace_.Warning("AUDCLNT_BUFFERFLAGS_SILENT");
  AppendFrames(data, frames, flags, sync_buffer_);
}

// What waits in the sync buffer plus the packet's age, less the block that is about to leave.
uint32_t CaptureStream::MeasureDelayMs(UINT64 packet_time_hns) const {
  const auto queued_frames = static_cast<uint32_t>(sync_buffer_.size() / format_.frame_bytes());
  const uint32_t queued_ms = kBlockMs * queued_frames / format_.block_frames();
  const double hns_per_tick = 1000.0 * kHnsPerMs / static_cast<double>(counter_frequency_hz_);
  const double now_hns = static_cast<double>(PerformanceCounter()) * hns_per_tick;
  const double age_ms = (now_hns - static_cast<double>(packet_time_hns)) / kHnsPerMs;
  return static_cast<uint32_t>(std::clamp(queued_ms + age_ms - kBlockMs, 0.0, double{UINT16_MAX}));
}

// Each block is 10 ms younger than the one before it. The stored delay follows, so that a query from the engine's
// callback reads what the block was handed.
AudioStream::Step CaptureStream::DeliverBlocks() {
  const uint32_t playout_delay_ms = context_.playout_delay_ms;
  const size_t block_bytes = size_t{format_.block_frames()} * format_.frame_bytes();
  auto next = sync_buffer_.begin();
  for (; static_cast<size_t>(sync_buffer_.end() - next) >= block_bytes; next += static_cast<ptrdiff_t>(block_bytes)) {
    const uint32_t delay_ms = delay_ms_;
    if (context_.buffer != nullptr) DeliverBlock(*context_.buffer, &*next, playout_delay_ms, delay_ms);
    if (const Step end = CheckStillOpen()) return end;
    delay_ms_ = delay_ms - std::min(delay_ms, kBlockMs);
  }
  sync_buffer_.erase(sync_buffer_.begin(), next);
  return std::nullopt;
}

void CaptureStream::DeliverBlock(AudioDeviceBuffer& buffer, const BYTE* block, uint32_t playout_delay_ms,
                                 uint32_t delay_ms) {
  buffer.StoreRecordedBuffer(block, format_.block_frames());
  buffer.ReportDeviceDelays(static_cast<int32_t>(playout_delay_ms), static_cast<int32_t>(delay_ms), 0);
  buffer.SetKeyPressedStatus(AnyKeyPressedSinceLastPoll());

  const int64_t start_ticks = PerformanceCounter();
  WithoutLock([&] { return buffer.DeliverCapturedData(); });
  const int64_t busy_ticks = PerformanceCounter() - start_ticks + context_.render_delivery_ticks.exchange(0);
  cpu_load_ = static_cast<float>(busy_ticks) / static_cast<float>(counter_frequency_hz_) + kCpuLoadDecay * cpu_load_;

  if (++blocks_since_log_ == kBlocksPerLog) {
    trace_.Info("_deliverData_10sec(%u), _recBlockSize %u", blocks_since_log_, format_.block_frames());
    blocks_since_log_ = 0;
  }
}

void CaptureStream::PassOnNewMicLevel() {
  if (context_.buffer == nullptr || !device_.IsAnalogAgcEnabled()) return;
  const uint32_t level = context_.buffer->GetNewMicLevel();
  if (level == 0) return;
  trace_.Emit(kTraceStream, "AGC change of volume: new=%u", level);
  new_mic_level_ = static_cast<uint16_t>(level);
  SetEvent(set_volume_.get());
}

AudioStream::ThreadEnd CaptureStream::DmoCaptureThreadBody() {
  ReportStarted();
  while (true) {
    const DWORD result = WithoutLock([this] { return WaitForSingleObject(shutdown_.get(), kDmoPollMs); });
    if (result == WAIT_OBJECT_0) return {ThreadEnd::kStopped};
    if (result != WAIT_TIMEOUT) break;
    if (const Step end = PollDmo()) return *end;
  }
  trace_.Warning(kDmoTexts.wait_failed);
  return {ThreadEnd::kError};
}

// The object has dealt with the echo already, so no delays are measured.
AudioStream::Step CaptureStream::PollDmo() {
  AudioDeviceBuffer* buffer = context_.buffer;
  VoiceCapture::Output output;
  do {
    if (stop_requested()) return ThreadEnd{ThreadEnd::kStopped};
    if (const Step end = EndOnFailure(voice_capture_.Poll(output))) return end;
    const auto frames = static_cast<uint32_t>(output.bytes.size() / VoiceCapture::kFrameBytes);
    if (frames > 0 && buffer != nullptr && buffer->StoreRecordedBuffer(output.bytes.data(), frames) == 0) {
      buffer->ReportDeviceDelays(0, 0, 0);
      WithoutLock([buffer] { return buffer->DeliverCapturedData(); });
    }
    if (const Step end = EndOnFailure(voice_capture_.Consume())) return end;
  } while (output.more_waiting);
  return std::nullopt;
}

DWORD CaptureStream::CaptureVolumeGetterBody() {
  const ScopedCom com = ScopedCom::Multithreaded();
  DWORD result = WAIT_TIMEOUT;
  while (result == WAIT_TIMEOUT) {
    uint32_t volume = 0;
    if (device_.IsAnalogAgcEnabled() && device_.MicrophoneVolume(&volume) == 0 && context_.buffer != nullptr) {
      context_.buffer->SetCurrentMicLevel(volume);
    }
    result = WaitForSingleObject(shutdown_.get(), kVolumePollMs);
  }
  if (result == WAIT_OBJECT_0) return 0;
  trace_.Warning("  unknown wait termination on get volume thread");
  return 1;
}

DWORD CaptureStream::CaptureVolumeSetterBody() {
  const ScopedCom com = ScopedCom::Multithreaded();
  const std::array<HANDLE, 2> handles = {shutdown_.get(), set_volume_.get()};
  while (true) {
    const DWORD result = WaitForMultipleObjects(handles.size(), handles.data(), FALSE, INFINITE);
    if (result == WAIT_OBJECT_0) return 0;
    if (result != WAIT_OBJECT_0 + 1) break;
    if (device_.SetMicrophoneVolume(new_mic_level_) == -1) {
      trace_.Warning("  the required modification of the microphone volume failed");
    }
  }
  trace_.Warning("  unknown wait termination on set volume thread");
  return 1;
}

}  // namespace vozerididozirar
