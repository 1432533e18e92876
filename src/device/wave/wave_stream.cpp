#include "device/wave/wave_stream.h"

#include <utility>

#include "system/text.h"

namespace vozerididozirar {
namespace {

constexpr uint32_t kStartTimeoutMs = 10'000;

}  // namespace

WaveStream::WaveStream(WaveContext& context, const WaveApi& api, const Texts& texts, uint16_t channels)
    : context_(context),
      trace_(context.trace),
      utility_trace_(trace_.AsUtility()),
      port_(api, trace_),
      texts_(texts),
      channels_(channels) {}

int64_t WaveStream::PerformanceCounter() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

bool WaveStream::OpenPort(const WaveSelection& selection) {
  if (!port_.Check(kTraceError, port_.Open(selection, channels_, /*query_first=*/true), "%sOpen() failed (err=%d)")) {
    return false;
  }
  UINT index = 0;
  WaveCaps caps;
  port_.Check(port_.api().get_id(port_.handle(), &index), "%sGetID() failed (err=%d)");
  port_.Check(port_.api().get_caps(reinterpret_cast<UINT_PTR>(port_.handle()), caps), "%sGetDevCaps() failed (err=%d)");
  trace_.Info("utilized device ID : %u", index);
  trace_.Info("product name       : %s", WideToUtf8(caps.name).c_str());

  frame_bytes_ = channels_ * sizeof(int16_t);
  next_header_ = 0;
  initialized_ = true;
  return true;
}

void WaveStream::PrepareHeader(size_t index) {
  WAVEHDR& header = headers_[index];
  blocks_[index].fill(0);
  header = {};
  header.lpData = reinterpret_cast<char*>(blocks_[index].data());
  header.dwBufferLength = block_bytes();

  const auto number = static_cast<int32_t>(index);
  if (port_.Check(port_.api().prepare(port_.handle(), &header), "%sPrepareHeader(%d) failed (err=%d)", number) &&
      (header.dwFlags & WHDR_PREPARED) == 0) {
    trace_.Warning("%sPrepareHeader(%d) failed (dwFlags != WHDR_PREPARED)", port_.api().prefix, number);
  }
}

void WaveStream::UnprepareHeaders() {
  for (WAVEHDR& header : headers_) {
    port_.Check(port_.api().unprepare(port_.handle(), &header), "%sUnprepareHeader() failed (err=%d)");
  }
}

int32_t WaveStream::Start() {
  {
    const CriticalSectionGuard guard(*context_.lock);
    if (!initialized_) return -1;
    if (running_) return 0;
    started_->WaitFor(0);  // An answer to an earlier request may have come too late.
    start_requested_ = true;
  }
  const bool answered = started_->WaitFor(kStartTimeoutMs) == kEventSignaled;

  const CriticalSectionGuard guard(*context_.lock);
  if (answered && running_) return 0;
  Stop();
  return trace_.Fail(answered ? texts_.start_failed : texts_.start_timed_out);
}

bool WaveStream::ServeStartRequest(uint32_t now_ms) {
  if (!std::exchange(start_requested_, false)) return false;
  context_.playout_ticks = 0;
  last_pass_ms_ = now_ms;
  running_ = Begin(now_ms);
  started_->Signal();
  return running_;
}

void WaveStream::Stop() {
  if (!initialized_) return;
  initialized_ = false;
  running_ = false;
  start_requested_ = false;
  Halt();
  port_.Close();
  trace_.Info(texts_.closed);
}

void WaveStream::RaiseWarning() {
  if (has_warning.exchange(true)) trace_.Warning("pending %s warning exists", texts_.name);
}

void WaveStream::RaiseError() {
  if (has_error.exchange(true)) trace_.Warning("pending %s error exists", texts_.name);
}

}  // namespace vozerididozirar
