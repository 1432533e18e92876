#include "device/core_audio/loopback_capture.h"

#include <algorithm>
#include <array>

namespace vozerididozirar {

struct LoopbackCapture::Profile {
  int32_t (AudioDeviceBuffer::*set_sample_rate)(uint32_t);
  int32_t (AudioDeviceBuffer::*set_channels)(uint8_t);
  int32_t (AudioDeviceBuffer::*deliver)(const void*, uint32_t, uint32_t, uint32_t, bool);

  const NegotiationTexts& negotiation;
  StreamThreadTexts thread;
  const char* buffer_size;
  const char* initialized;
  const char* no_thread;
  const char* started;
  const char* not_started;
  const char* no_client;
  const char* device_period;
  const char* first_packet;
  const char* packet_flags;
  const char* empty_packet;
  std::array<const char*, 3> released{};
};

const LoopbackCapture::Profile LoopbackCapture::kDefault = {
    .set_sample_rate = &AudioDeviceBuffer::SetDefaultLoopbackSampleRate,
    .set_channels = &AudioDeviceBuffer::SetDefaultLoopbackChannels,
    .deliver = &AudioDeviceBuffer::DeliverDefaultLoopbackData,
    .negotiation = kDefaultLoopbackNegotiation,
    .thread = {.name = "core_audio_default_loopback_thread",
               .no_com = "failed to initialize COM in default loopback thread",
               .scheduler = {.boost_failed = "failed to boost default-loopback-thread using MMCSS",
                             .registered = "default loopback thread is now registered with MMCSS (taskIndex=%d)",
                             .refused = "failed to enable MMCSS on default loopback thread (err=%d)"},
               .wait_failed = "unknown wait termination on defualt loopback side",
               .client_gone = "output state has been modified during default loopback unlocked period",
               .ended_on_error =
                   "kDefaultLoopbackError message posted: capturing from rendering thread has ended pre-maturely",
               .ended_properly = "_Default_Loopback from rendering thread is now terminated properly"},
    .buffer_size = "Default Loopback IAudioClient::GetBufferSize() => %u (<=> %u bytes)",
    .initialized = "capture data from default render device is now initialized",
    .no_thread = "failed to create the Record from Default Render thread",
    .started = "default loopback audio stream has now started...",
    .not_started = "default loopback did not start up properly",
    .no_client = "output state has been modified before default loop back starts.",
    .device_period = "[CAPT] device period  : %u (%3.2f ms)",
    .first_packet = "DefaultLoopbackClient::GetBuffer get first packet, available frames: %d, frame size: %d",
    .packet_flags = "DefaultLoopbackClient GetBuffer set flags to %u",
    .empty_packet = "DefaultLoopbackClient GetBuffer read 0 frame this time",
    .released = {"_Default_Loopback from rendering thread terminated SAFE_RELEASE _ptrClientDefaultLoopBack",
                 "_Default_Loopback from rendering thread terminated SAFE_RELEASE _ptrDefaultLoopbackClient",
                 "_Default_Loopback from rendering thread terminated _UnLock"},
};

const LoopbackCapture::Profile LoopbackCapture::kSelected = {
    .set_sample_rate = &AudioDeviceBuffer::SetSelectedLoopbackSampleRate,
    .set_channels = &AudioDeviceBuffer::SetSelectedLoopbackChannels,
    .deliver = &AudioDeviceBuffer::DeliverSelectedLoopbackData,
    .negotiation = kSelectedLoopbackNegotiation,
    .thread = {.name = "core_audio_loopback_thread",
               .no_com = "failed to initialize COM in capture thread",
               .scheduler = {.boost_failed = "failed to boost loopback-thread using MMCSS",
                             .registered = "loopback thread is now registered with MMCSS (taskIndex=%d)",
                             .refused = "failed to enable MMCSS on loopback thread (err=%d)"},
               .wait_failed = "unknown wait termination on selected loopback side",
               .client_gone = "output state has been modified during selected loopback unlocked period",
               .ended_on_error =
                   "kLoopbackError message posted: capturing from rendering thread has ended pre-maturely",
               .ended_properly = "_Loopback from rendering thread is now terminated properly"},
    .buffer_size = "Selected Loopback IAudioClient::GetBufferSize() => %u (<=> %u bytes)",
    .initialized = "capture data from selected render device is now initialized",
    .no_thread = "failed to create the Record from Selected Render thread",
    .started = "Selected loopback audio stream has now started...",
    .not_started = "Selected loopback did not start up properly",
    .no_client = "output state has been modified before loop back starts.",
    .device_period = "[CAPT] device period        : %u (%3.2f ms)",
    .first_packet = "LoopbackClient::GetBuffer get first packet",
    .packet_flags = "LoopbackClient GetBuffer set flags to %u",
    .empty_packet = "LoopbackClient GetBuffer read 0 frame this time",
};

LoopbackCapture::LoopbackCapture(StreamContext& context, const Profile& profile)
    : AudioStream(context, profile.thread), profile_(profile) {}

bool LoopbackCapture::Open(IMMDevice& endpoint, REFERENCE_TIME buffer_duration_hns, bool prefer_stereo) {
  const StreamRequest request{profile_.negotiation, AUDCLNT_STREAMFLAGS_LOOPBACK, buffer_duration_hns, prefer_stereo};
  HRESULT result = OpenAudioClient(endpoint, request, trace_, client_, format_);
  if (SUCCEEDED(result)) result = Connect(profile_.buffer_size, std::nullopt, service_);
  return FinishOpening(result, profile_.initialized);
}

void LoopbackCapture::AnnounceFormat() const {
  if (AudioDeviceBuffer* buffer = BufferForSetUp()) {
    (buffer->*profile_.set_sample_rate)(format_.rate_hz);
    (buffer->*profile_.set_channels)(static_cast<uint8_t>(format_.channels));
  }
}

bool LoopbackCapture::Start() {
  if (!StartThread([this] { return LoopbackThreadBody(); })) {
    trace_.Error(profile_.no_thread);
  } else if (!AwaitStart()) {
    trace_.Error(profile_.not_started);
  } else {
    trace_.Info(profile_.started);
  }
  return running();
}

void LoopbackCapture::Release() {
  service_.Reset();
  client_.Reset();
}

void LoopbackCapture::OnThreadEnd() {
  CancelWaitableTimer(timer_.get());
  Release();
  for (const char* text : profile_.released) {
    if (text != nullptr) trace_.Info(text);
  }
}

AudioStream::ThreadEnd LoopbackCapture::LoopbackThreadBody() {
  if (!client_) {
    trace_.Error(profile_.no_client);
    return {ThreadEnd::kNotStarted};
  }
  if (const Step end = ArmTimer()) return *end;
  first_packet_ = true;
  return Serve(timer_.get(), INFINITE, [this] { return ReadPackets(); });
}

AudioStream::Step LoopbackCapture::ArmTimer() const {
  REFERENCE_TIME period_hns = 0;
  if (const Step end = EndOnFailure(client_->GetDevicePeriod(&period_hns, nullptr))) return end;
  trace_.Info(profile_.device_period, static_cast<uint32_t>(period_hns), static_cast<double>(period_hns) / kHnsPerMs);

  LARGE_INTEGER due{};
  due.QuadPart = -period_hns / 2;  // Negative: from now.
  const auto poll_ms = static_cast<LONG>(std::max<REFERENCE_TIME>(period_hns / 2 / kHnsPerMs, 1));
  if (timer_ && SetWaitableTimer(timer_.get(), &due, poll_ms, nullptr, nullptr, FALSE)) return std::nullopt;
  trace_.Error(timer_ ? "SetWaitableTimer failed: last error = %u" : "CreateWaitableTimer failed: last error = %u",
               GetLastError());
  return ThreadEnd{ThreadEnd::kNotStarted};
}

AudioStream::Step LoopbackCapture::ReadPackets() {
  UINT32 frames = 0;
  while (SUCCEEDED(service_->GetNextPacketSize(&frames)) && frames > 0) {
    BYTE* data = nullptr;
    DWORD flags = 0;
    if (const Step end = EndOnFailure(service_->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) return end;
    TracePacket(frames, flags);
    packet_.clear();
    AppendFrames(data, frames, flags, packet_);
    if (const Step end = EndOnFailure(service_->ReleaseBuffer(frames))) return end;

    if (AudioDeviceBuffer* buffer = context_.buffer; buffer != nullptr && frames > 0) {
      WithoutLock([&, format = format_] {
        return (buffer->*profile_.deliver)(packet_.data(), frames, format.frame_bytes(), format.channel_mask,
                                           format.data_format == kSampleFloat32);
      });
    }
    if (const Step end = CheckStillOpen()) return end;
  }
  return std::nullopt;
}

void LoopbackCapture::TracePacket(uint32_t frames, DWORD flags) {
  if (first_packet_) trace_.Error(profile_.first_packet, frames, format_.frame_bytes());
  if (first_packet_ && flags == AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) {
    trace_.Critical("probably spurious glitch reported on first packet");
  } else if (flags != 0) {
    trace_.Emit(kTraceStream, profile_.packet_flags, flags);
  }
  if (frames == 0) trace_.Critical(profile_.empty_packet);
  first_packet_ = false;
}

LoopbackPair::LoopbackPair(StreamContext& context)
    : context_(context), default_(context, LoopbackCapture::kDefault), selected_(context, LoopbackCapture::kSelected) {}

bool LoopbackPair::Open(IMMDevice& default_endpoint, IMMDevice* selected, bool low_latency, bool prefer_stereo) {
  constexpr REFERENCE_TIME kRoomyBufferHns = 100 * kHnsPerMs;
  constexpr REFERENCE_TIME kSmallestBufferHns = 0;
  if (!FinishStopping(0)) return false;

  bool opened = false;
  {
    const CriticalSectionGuard guard(*context_.lock);
    opened = default_.Open(default_endpoint, low_latency ? kSmallestBufferHns : kRoomyBufferHns, prefer_stereo);
    if (opened && selected != nullptr) {
      context_.trace.Info("Selected Loopback initialize");
      opened = selected_.Open(*selected, kRoomyBufferHns, prefer_stereo);
    }
  }
  if (!opened) {
    Stop();
    return false;
  }
  default_.AnnounceFormat();
  if (selected != nullptr) selected_.AnnounceFormat();
  return true;
}

bool LoopbackPair::Start() {
  if (!initialized()) return false;
  if (default_.running()) return true;
  if (default_.Start() && (!selected_.initialized() || selected_.Start())) return true;
  Stop();
  return false;
}

bool LoopbackPair::Stop() {
  constexpr DWORD kTimeoutPerThreadMs = 1000;
  if (!initialized()) return true;
  const DeviceTrace& trace = context_.trace;
  const bool has_default = default_.has_thread();
  const bool has_selected = selected_.has_thread();
  if (!has_selected) trace.Info("no selected loopback stream is active => close down WASAPI only");
  if (!has_default) trace.Info("no default loopback stream is active => close down WASAPI only");
  if (has_default || has_selected) trace.Info("closing down the core_audio_loopback_threads...");

  selected_.RequestStop();
  default_.RequestStop();
  const bool has_both = has_default && has_selected;
  if (!FinishStopping(has_both ? 2 * kTimeoutPerThreadMs : kTimeoutPerThreadMs)) {
    trace.Error(has_both      ? "failed to close down core_audio_loopback_threads"
                : has_default ? "failed to close down core_audio_default_loopback_thread"
                              : "failed to close down core_audio_selected_loopback_thread");
    return false;
  }
  if (has_default || has_selected) trace.Info("core_audio_loopback_threads is now closed");
  return true;
}

bool LoopbackPair::FinishStopping(DWORD timeout_ms) {
  const DWORD start_ms = GetTickCount();
  const bool selected_stopped = selected_.FinishStopping(timeout_ms);
  if (timeout_ms != INFINITE) timeout_ms -= std::min<DWORD>(timeout_ms, GetTickCount() - start_ms);
  return default_.FinishStopping(timeout_ms) && selected_stopped;
}

}  // namespace vozerididozirar
