#include "device/wave/wave_input.h"

#include <algorithm>
#include <utility>

#include "device/keyboard.h"

namespace vozerididozirar {
namespace {

constexpr uint32_t kCheckIntervalMs = 4;
constexpr int kBlocksOfALatePass = 10;
constexpr int32_t kMaxPartialPolls = 5;
constexpr size_t kFirstPutBackDelay = 4;
constexpr size_t kMaxPutBackDelay = 50;
// Per block; the sum then covers about the last hundred blocks, which is one second.
constexpr float kCpuLoadDecay = 0.99f;

// Five seconds of audio that take longer than the first are a warning; by the second they are an error.
constexpr uint32_t kFramesPerCheck = 5 * kWaveRateHz;
constexpr uint32_t kSlowInputMs = 5700;
constexpr uint32_t kNoInputMs = 8000;

}  // namespace

WaveInput::WaveInput(WaveContext& context, WaveOutput& output, MicrophoneLevelThreads& levels)
    : WaveStream(context, kWaveIn, kTexts, 1), output_(output), levels_(levels) {
  LARGE_INTEGER frequency{};
  if (QueryPerformanceFrequency(&frequency)) counter_frequency_hz_ = frequency.QuadPart;
}

bool WaveInput::Open(const WaveSelection& selection) {
  cpu_load_ = 0;
  context_.playout_ticks = 0;
  return OpenPort(selection);
}

bool WaveInput::Begin(uint32_t now_ms) {
  bytes_since_check_ = 0;
  check_time_ms_ = now_ms;
  put_back_delay_ = kFirstPutBackDelay;
  consumed_headers_ = 0;
  partial_polls_ = 0;
  recorded_frames_ = 0;
  port_.Check(port_.ReadPosition(recorded_frames_), "%sGetPosition(TIME_SAMPLES) failed (err=%d)");
  read_frames_ = recorded_frames_;
  wraps_ = 0;
  drift_ = {};

  for (size_t i = 0; i < kHeaders; ++i) {
    PrepareHeader(i);
    QueueHeader(kTraceWarning, i);
  }
  headers_prepared_ = true;
  return port_.Check(waveInStart(static_cast<HWAVEIN>(port_.handle())), "%sStart() failed (err=%d)");
}

void WaveInput::Halt() {
  port_.Check(waveInStop(static_cast<HWAVEIN>(port_.handle())), "%sStop() failed (err=%d)");
  port_.Check(kWaveIn.reset(port_.handle()), "%sReset() failed (err=%d)");
  if (std::exchange(headers_prepared_, false)) {
    trace_.Info("waveInUnprepareHeader() will be performed");
    UnprepareHeaders();
  }
  cpu_load_ = 0;
}

void WaveInput::OnPlayoutChanged() {
  drift_ = {};
  playout_delay_ms_ = 0;
  delay_ms_ = 0;
}

void WaveInput::Pass(uint32_t now_ms, uint32_t gap_ms) {
  if (!running() || gap_ms <= kCheckIntervalMs) return;
  int32_t bytes = 0;
  for (int blocks = 1; (bytes = RecProc()) > 0; ++blocks) {
    bytes_since_check_ += static_cast<uint32_t>(bytes);
    if (blocks == kBlocksOfALatePass) trace_.Info("failed to compensate for reduced MM-timer resolution");
  }
  if (bytes == -1) trace_.Error("RecProc() failed");
  last_pass_ms_ = now_ms;
  if (running()) CheckRecordedBytes(now_ms);
}

int32_t WaveInput::RecProc() {
  const uint32_t bytes = std::min<uint32_t>(headers_[next_header_].dwBytesRecorded, block_bytes());
  if (bytes == 0) return 0;
  const bool whole = bytes == block_bytes();
  if (!whole && ++partial_polls_ < kMaxPartialPolls) return 0;
  partial_polls_ = 0;

  const uint32_t frames = bytes / frame_bytes_;
  read_frames_ += frames;
  if (AudioDeviceBuffer* buffer = context_.buffer) {
    const bool stored = buffer->StoreRecordedBuffer(blocks_[next_header_].data(), frames) == 0;
    ReportCircumstances(*buffer);
    if (whole && stored && !Deliver(*buffer))
      return trace_.Fail("input state has been modified during unlocked period");
    levels_.Request(buffer->GetNewMicLevel());
  }

  const bool put_back = PutBack();
  if (consumed_headers_ <= put_back_delay_) ++consumed_headers_;
  next_header_ = (next_header_ + 1) % kHeaders;
  return put_back ? static_cast<int32_t>(bytes) : -1;
}

void WaveInput::ReportCircumstances(AudioDeviceBuffer& buffer) {
  playout_delay_ms_ = static_cast<uint16_t>(output_.EstimateDelayMs());
  delay_ms_ = static_cast<uint16_t>(EstimateDelayMs());
  const int32_t drift = output_.trusts_position() ? drift_.Update(output_.played_frames(), recorded_frames_) : 0;
  buffer.ReportDeviceDelays(playout_delay_ms_, delay_ms_, drift);
  buffer.SetKeyPressedStatus(AnyKeyPressedSinceLastPoll());
}

// False when the stream was stopped meanwhile.
bool WaveInput::Deliver(AudioDeviceBuffer& buffer) {
  const int64_t ticks = CallEngine([&] { buffer.DeliverCapturedData(); });
  if (!running()) return false;
  if (ticks > 0 && ticks <= counter_frequency_hz_) {
    const int64_t busy_ticks = ticks + std::exchange(context_.playout_ticks, 0);
    cpu_load_ = static_cast<float>(busy_ticks) / static_cast<float>(counter_frequency_hz_) + kCpuLoadDecay * cpu_load_;
  }
  return true;
}

// After a failure the delay grows by one, so that the next block's turn falls on the same header again.
bool WaveInput::PutBack() {
  if (consumed_headers_ < put_back_delay_) return true;
  const size_t index = (next_header_ + kHeaders - put_back_delay_) % kHeaders;
  const auto number = static_cast<int32_t>(index);
  WAVEHDR& header = headers_[index];

  header.dwBytesRecorded = 0;
  port_.Check(kWaveIn.unprepare(port_.handle(), &header), "%sUnprepareHeader(%d) failed (err=%d)", number);
  const bool prepared =
      port_.Check(kTraceError, kWaveIn.prepare(port_.handle(), &header), "%sPrepareHeader(%d) failed (err=%d)", number);
  if (prepared && QueueHeader(kTraceError, index)) return true;

  if (put_back_delay_ < kMaxPutBackDelay) {
    trace_.Error("_recPutBackDelay increased to %d", static_cast<int32_t>(++put_back_delay_));
  } else {
    RaiseError();
    utility_trace_.Error("kRecordingError message posted: _recPutBackDelay=%u", static_cast<uint32_t>(put_back_delay_));
  }
  return prepared;
}

bool WaveInput::QueueHeader(TraceLevel level, size_t index) {
  return port_.Check(level, kWaveIn.queue(port_.handle(), &headers_[index]), "%sAddBuffer(%d) failed (err=%d)",
                     static_cast<int32_t>(index));
}

// What the card has recorded and we have not read yet.
int32_t WaveInput::EstimateDelayMs() {
  constexpr int32_t kMaxWraps = 200;
  constexpr int32_t kMaxDelayMs = 2000;
  constexpr int32_t kTypicalDelayMs = 20;
  const DeviceTrace anonymous;

  const uint32_t previous = recorded_frames_;
  port_.UpdatePosition(recorded_frames_);
  if (HasWrapped(previous, recorded_frames_)) {
    if (const std::optional<uint32_t> period = NarrowCounterPeriod(previous)) {
      read_frames_ -= *period;
      ++wraps_;
    } else {
      anonymous.Warning("AEC (_rec_samples_old %d recSamples %d)", previous, recorded_frames_);
    }
  }

  const uint32_t delay_ms = (recorded_frames_ - read_frames_) / kWaveFramesPerMs;
  const bool plausible = delay_ms <= kMaxDelayMs && wraps_ <= kMaxWraps;
  const bool reader_before_wrap = read_frames_ > recorded_frames_;
  if (plausible) {
    if (!reader_before_wrap) wraps_ = 0;
    return static_cast<int32_t>(delay_ms);
  }

  anonymous.Warning("msec_read error (res %d wrapCounter %d)", delay_ms, std::exchange(wraps_, 0));
  port_.Check(port_.ReadPosition(recorded_frames_), "%sGetPosition failed (mmr=%d)");
  read_frames_ = recorded_frames_;
  return kTypicalDelayMs;
}

void WaveInput::CheckRecordedBytes(uint32_t now_ms) {
  const uint32_t elapsed_ms = now_ms - check_time_ms_;
  if (bytes_since_check_ > kFramesPerCheck * frame_bytes_) {
    if (elapsed_ms > kSlowInputMs) {
      RaiseWarning();
      utility_trace_.Warning("kRecordingWarning message posted: time-_prevRecByteCheckTime=%d", elapsed_ms);
    }
    bytes_since_check_ = 0;
    check_time_ms_ = now_ms;
  } else if (elapsed_ms > kNoInputMs) {
    RaiseError();
    utility_trace_.Error("kRecordingError message posted: time-_prevRecByteCheckTime=%d", elapsed_ms);
    check_time_ms_ = now_ms;
  }
}

}  // namespace vozerididozirar
