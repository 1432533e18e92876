#include "device/core_audio/audio_stream.h"

#include <array>
#include <utility>

#include "system/thread.h"

namespace vozerididozirar {

AudioStream::AudioStream(StreamContext& context, const StreamThreadTexts& texts)
    : context_(context), trace_(context.trace), texts_(texts) {}

void AudioStream::PreferStereo(bool stereo) {
  prefer_stereo_ = stereo;
  format_.channels = stereo ? 2 : 1;
}

void AudioStream::RequestStop() {
  initialized_ = false;
  running_ = false;
  stop_requested_ = true;
  SetEvent(shutdown_.get());
}

bool AudioStream::FinishStopping(DWORD timeout_ms) {
  if (!stop_requested_) return true;
  if (!JoinThreads(timeout_ms)) return false;

  const CriticalSectionGuard guard(*context_.lock);
  Release();
  ResetEvent(started_.get());
  ResetEvent(shutdown_.get());
  stop_requested_ = false;
  return true;
}

int64_t AudioStream::PerformanceCounter() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

bool AudioStream::FinishOpening(HRESULT result, const char* success_text) {
  if (FAILED(result)) {
    TraceHResult(trace_, result);
    Release();
    return false;
  }
  initialized_ = true;
  trace_.Info(success_text);
  return true;
}

AudioDeviceBuffer* AudioStream::BufferForSetUp() const {
  if (context_.buffer == nullptr) trace_.Info("AudioDeviceBuffer must be attached before streaming can start");
  return context_.buffer;
}

bool AudioStream::StartThread(std::function<ThreadEnd()> body, const StreamThreadTexts& texts) {
  return thread_.Start([this, body = std::move(body), &texts] { return RunThread(body, texts); },
                       THREAD_PRIORITY_TIME_CRITICAL);
}

bool AudioStream::AwaitStart() {
  running_ = WaitForSingleObject(started_.get(), kStartTimeoutMs) == WAIT_OBJECT_0;
  return running_;
}

DWORD AudioStream::RunThread(const std::function<ThreadEnd()>& body, const StreamThreadTexts& texts) {
  const ScopedCom com = ScopedCom::Multithreaded();
  if (!com.succeeded()) {
    trace_.Error(texts.no_com);
    return 1;
  }
  NameCurrentThread(texts.name);
  const MultimediaScheduler::Registration registration(context_.scheduler, texts.scheduler);

  const CriticalSectionGuard guard(*context_.lock);
  const ThreadEnd end = body();
  if (end.kind == ThreadEnd::kNotStarted) return 1;
  Conclude(end, texts);
  OnThreadEnd();
  return static_cast<DWORD>(end.result);
}

AudioStream::ThreadEnd AudioStream::Serve(HANDLE work, DWORD timeout_ms, const std::function<Step()>& serve) {
  Step end = EndOnFailure(client_->Start());
  if (!end) ReportStarted();
  while (!end) {
    end = WaitFor(work, timeout_ms);
    if (!end) end = serve();
  }
  if (end->kind == ThreadEnd::kStopped) {
    Drain();
    if (client_) end->result = client_->Stop();
  }
  return *end;
}

AudioStream::Step AudioStream::WaitFor(HANDLE work, DWORD timeout_ms) const {
  const std::array<HANDLE, 2> handles = {shutdown_.get(), work};
  const DWORD result =
      WithoutLock([&] { return WaitForMultipleObjects(handles.size(), handles.data(), FALSE, timeout_ms); });
  if (result == WAIT_OBJECT_0) return ThreadEnd{ThreadEnd::kStopped};
  if (result == WAIT_OBJECT_0 + 1) return CheckStillOpen();
  trace_.Warning(result == WAIT_TIMEOUT ? texts_.timed_out : texts_.wait_failed);
  return ThreadEnd{ThreadEnd::kError};
}

AudioStream::Step AudioStream::CheckStillOpen() const {
  if (stop_requested_) return ThreadEnd{ThreadEnd::kStopped};
  if (client_) return std::nullopt;
  trace_.Critical(texts_.client_gone);
  return ThreadEnd{ThreadEnd::kError};
}

HRESULT AudioStream::ReadLatency(const char* prefix, REFERENCE_TIME& latency_hns) const {
  const auto to_ms = [](REFERENCE_TIME hns) { return static_cast<double>(hns) / kHnsPerMs; };
  REFERENCE_TIME stream_hns = 0;
  client_->GetStreamLatency(&stream_hns);
  trace_.Info("%s max stream latency   : %u (%3.2f ms)", prefix, static_cast<uint32_t>(stream_hns), to_ms(stream_hns));

  REFERENCE_TIME period_hns = 0;
  if (const HRESULT result = client_->GetDevicePeriod(&period_hns, nullptr); FAILED(result)) return result;
  trace_.Info("%s device period        : %u (%3.2f ms)", prefix, static_cast<uint32_t>(period_hns), to_ms(period_hns));
  latency_hns = stream_hns + period_hns;
  return S_OK;
}

void AudioStream::AppendFrames(const BYTE* data, uint32_t frames, DWORD flags, std::vector<BYTE>& bytes) const {
  const size_t count = size_t{frames} * format_.frame_bytes();
  if (data == nullptr || (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
    bytes.resize(bytes.size() + count);
  } else {
    bytes.insert(bytes.end(), data, data + count);
  }
}

void AudioStream::Conclude(const ThreadEnd& end, const StreamThreadTexts& texts) {
  CheckHResult(trace_, end.result);
  if (end.kind == ThreadEnd::kStopped) {
    trace_.Info(texts.ended_properly);
    return;
  }
  if (client_) {
    CheckHResult(trace_, client_->Stop());
    CheckHResult(trace_, client_->Reset());
  }
  has_error_ = true;
  trace_.AsUtility().Error(texts.ended_on_error);
}

}  // namespace vozerididozirar
