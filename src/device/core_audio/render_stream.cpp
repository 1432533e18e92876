#include "device/core_audio/render_stream.h"

#include <algorithm>
#include <cmath>

namespace vozerididozirar {
namespace {

constexpr StreamThreadTexts kTexts = {
    .name = "core_audio_render_thread",
    .no_com = "failed to initialize COM in render thread",
    .scheduler = {.boost_failed = "failed to boost play-thread using MMCSS",
                  .registered = "render thread is now registered with MMCSS (taskIndex=%d)",
                  .refused = "failed to enable MMCSS on render thread (err=%d)"},
    .timed_out = "render event timed out after 0.5 seconds",
    .wait_failed = "unknown wait termination on render side",
    .client_gone = "output state has been modified during unlocked period",
    .ended_on_error = "kPlayoutError message posted: rendering thread has ended pre-maturely",
    .ended_properly = "_Rendering thread is now terminated properly",
};

}  // namespace

RenderStream::RenderStream(StreamContext& context) : AudioStream(context, kTexts) {}

bool RenderStream::Open(IMMDevice& endpoint) {
  const StreamRequest request{kRenderNegotiation, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferDurationHns,
                              prefers_stereo()};
  HRESULT result = OpenAudioClient(endpoint, request, trace_, client_, format_);
  if (SUCCEEDED(result)) {
    if (AudioDeviceBuffer* buffer = BufferForSetUp()) {
      buffer->SetPlayoutDataFormat(format_.data_format, format_.channel_mask);
      buffer->SetPlayoutSampleRate(format_.rate_hz);
      buffer->SetPlayoutChannels(static_cast<uint8_t>(format_.channels));
    }
    result = Connect("IAudioClient::GetBufferSize() => %u (<=> %u bytes)", samples_ready_.get(), service_);
  }
  return FinishOpening(result, "render side is now initialized");
}

int32_t RenderStream::Start() {
  if (!initialized()) return -1;
  if (has_thread()) return 0;

  if (!StartThread([this] { return RenderThreadBody(); })) {
    trace_.Error("failed to create the playout thread");
  } else if (!AwaitStart()) {
    trace_.Info("rendering did not start up properly");
  } else {
    trace_.Info("rendering audio stream has now started...");
    return 0;
  }
  Stop();
  return -1;
}

int32_t RenderStream::Stop() {
  if (!initialized()) return 0;
  const bool had_thread = has_thread();
  trace_.Info(had_thread ? "closing down the core_audio_render_thread..."
                         : "no rendering stream is active => close down WASAPI only");
  RequestStop();
  if (!FinishStopping(kStopTimeoutMs)) return trace_.Fail("failed to close down core_audio_render_thread");
  if (had_thread) trace_.Info("core_audio_render_thread is now closed");
  return 0;
}

void RenderStream::Release() {
  service_.Reset();
  client_.Reset();
  context_.playout_delay_ms = 0;
}

void RenderStream::Drain() {
  const auto play_out_ms = static_cast<DWORD>(std::lround(BufferMs()));
  WithoutLock([&] { return SleepEx(play_out_ms, FALSE); });
}

AudioStream::ThreadEnd RenderStream::RenderThreadBody() {
  if (const HRESULT result = PrimeWithSilence(); FAILED(result)) return {ThreadEnd::kError, result};

  ComPtr<IAudioClock> clock;
  if (FAILED(client_->GetService(__uuidof(IAudioClock), clock.ReceiveVoid()))) {
    trace_.Warning("failed to get IAudioClock interface from the IAudioClient");
  }
  return Serve(samples_ready_.get(), kEventTimeoutMs, [&] { return FillFreeSpace(clock.get()); });
}

HRESULT RenderStream::PrimeWithSilence() {
  if (const HRESULT result = client_->GetBufferSize(&buffer_frames_); FAILED(result)) return result;
  trace_.Info("[REND] size of buffer       : %u", buffer_frames_);
  REFERENCE_TIME latency_hns = 0;
  if (const HRESULT result = ReadLatency("[REND]", latency_hns); FAILED(result)) return result;

  const auto delay_ms = static_cast<uint32_t>(latency_hns / kHnsPerMs) + 10 * (buffer_frames_ / format_.block_frames());
  context_.playout_delay_ms = delay_ms;
  trace_.Info("[REND] initial delay        : %u", delay_ms);
  trace_.Info("[REND] endpointBufferSizeMS : %3.2f", BufferMs());

  BYTE* data = nullptr;
  if (const HRESULT result = service_->GetBuffer(buffer_frames_, &data); FAILED(result)) return result;
  frames_written_ = buffer_frames_;
  return service_->ReleaseBuffer(buffer_frames_, AUDCLNT_BUFFERFLAGS_SILENT);
}

// The endpoint plays on while blocks are fetched, so the free space is measured until less than a block is left.
AudioStream::Step RenderStream::FillFreeSpace(IAudioClock* clock) {
  while (true) {
    UINT32 padding = 0;
    if (const Step end = EndOnFailure(client_->GetCurrentPadding(&padding))) return end;
    const uint32_t blocks = (buffer_frames_ - std::min(padding, buffer_frames_)) / format_.block_frames();
    if (blocks == 0) return std::nullopt;

    for (uint32_t i = 0; i < blocks; ++i) {
      if (const Step end = RenderBlock()) return end;
    }
    if (clock != nullptr) UpdatePlayoutDelay(*clock);
  }
}

AudioStream::Step RenderStream::RenderBlock() {
  const uint32_t frames = format_.block_frames();
  BYTE* data = nullptr;
  if (const Step end = EndOnFailure(service_->GetBuffer(frames, &data))) return end;

  const int64_t start_ticks = PerformanceCounter();
  bool filled = false;
  if (AudioDeviceBuffer* buffer = context_.buffer) {
    const int32_t delivered = WithoutLock([&] { return buffer->RequestPlayoutSamples(frames); });
    if (delivered == -1) {
      trace_.Critical("failed to read data from render client");
      return ThreadEnd{ThreadEnd::kError};
    }
    if (!client_) return CheckStillOpen();
    if (static_cast<uint32_t>(delivered) != frames) {
      trace_.Warning("nSamples(%d) != _playBlockSize(%d)", delivered, frames);
    }
    filled = buffer->GetPlayoutData(data) != -1;
  }
  context_.render_delivery_ticks += PerformanceCounter() - start_ticks;

  const DWORD flags = filled ? 0 : static_cast<DWORD>(AUDCLNT_BUFFERFLAGS_SILENT);
  if (const Step end = EndOnFailure(service_->ReleaseBuffer(frames, flags))) return end;
  frames_written_ += frames;
  return CheckStillOpen();
}

void RenderStream::UpdatePlayoutDelay(IAudioClock& clock) const {
  UINT64 position = 0;
  UINT64 frequency = 0;
  if (FAILED(clock.GetPosition(&position, nullptr)) || FAILED(clock.GetFrequency(&frequency)) || frequency == 0) return;

  const double written_s = static_cast<double>(frames_written_) / format_.rate_hz;
  const double played_s = static_cast<double>(position) / static_cast<double>(frequency);
  // After an underrun the clock can be ahead of what was written.
  context_.playout_delay_ms = static_cast<uint32_t>(std::llround(std::max(written_s - played_s, 0.0) * 1000));
}

}  // namespace vozerididozirar
