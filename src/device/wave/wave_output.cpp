#include "device/wave/wave_output.h"

#include <algorithm>

namespace vozerididozirar {
namespace {

constexpr int kPrimingBlocks = 3;
constexpr uint32_t kLatePassMs = 12;
constexpr uint32_t kMaxWriteErrors = 10;

}  // namespace

WaveOutput::WaveOutput(WaveContext& context) : WaveStream(context, kWaveOut, kTexts, 2) {}

bool WaveOutput::Open(const WaveSelection& selection) {
  if (!OpenPort(selection)) return false;
  for (size_t i = 0; i < kHeaders; ++i) PrepareHeader(i);
  threshold_.Reset();
  slow_position_count_ = 0;
  written_frames_ = 0;
  played_frames_ = 0;
  write_errors_ = 0;
  return true;
}

bool WaveOutput::Begin(uint32_t /*now_ms*/) {
  for (int i = 0; i < kPrimingBlocks; ++i) Write({});
  has_warning = false;
  position_watch_ = {};
  return true;
}

void WaveOutput::Halt() {
  port_.Check(kWaveOut.reset(port_.handle()), "%sReset() failed (err=%d)");
  UnprepareHeaders();
  played_frames_ = 0;
}

void WaveOutput::Pass(uint32_t now_ms, uint32_t gap_ms) {
  const auto step = [&] {
    if (!running()) return;
    if (PlayProc() == -1) trace_.Error("PlayProc() failed");
    last_pass_ms_ = now_ms;
  };
  if (gap_ms >= threshold_.check_interval_ms()) step();
  if (gap_ms > kLatePassMs) step();
}

int32_t WaveOutput::PlayProc() {
  const auto fixed_ms = buffer_type_ == kFixedPlayoutBuffer ? std::optional<int32_t>(fixed_size_ms_) : std::nullopt;
  if (!threshold_.Update(EstimateDelayMs(), fixed_ms)) return 0;

  Block block{};
  if (AudioDeviceBuffer* buffer = context_.buffer) {
    context_.playout_ticks += CallEngine([buffer] { buffer->RequestPlayoutSamples(kWaveBlockFrames); });
    if (!running()) return trace_.Fail("output state has been modified during unlocked period");
    const int32_t frames = buffer->GetPlayoutData(block.data());
    if (frames != int32_t{kWaveBlockFrames}) utility_trace_.Error("invalid number of output samples(%d)", frames);
  }
  Write(block);
  return 0;
}

void WaveOutput::Write(const Block& block) {
  blocks_[next_header_] = block;
  if (port_.Check(kTraceError, kWaveOut.queue(port_.handle(), &headers_[next_header_]), "%sWrite(%d) failed (err=%d)",
                  static_cast<int32_t>(next_header_))) {
    write_errors_ = 0;
    written_frames_ += kWaveBlockFrames;
    next_header_ = (next_header_ + 1) % kHeaders;
  } else if (++write_errors_ > kMaxWriteErrors) {
    RaiseError();
    utility_trace_.Error("kPlayoutError message posted: _writeErrors=%u", write_errors_);
  }
}

int32_t WaveOutput::EstimateDelayMs() {
  if (!running()) return 0;
  const int32_t position_ms = QueuedMsByPosition();
  if (position_watch_.Update(played_frames_, position_ms, timeGetTime())) OnSlowPosition();
  return ChooseEstimate(position_ms, QueuedMsByHeaders());
}

// A counter of 32 bits needs no correction: `written_frames_` goes round with it.
int32_t WaveOutput::QueuedMsByPosition() {
  const uint32_t previous = played_frames_;
  port_.UpdatePosition(played_frames_);
  if (HasWrapped(previous, played_frames_)) {
    written_frames_ -= NarrowCounterPeriod(previous).value_or(0);
    position_watch_.SkipStep();
  }
  return static_cast<int32_t>(written_frames_ - played_frames_) / kWaveFramesPerMs;
}

int32_t WaveOutput::QueuedMsByHeaders() const {
  const auto queued = [](const WAVEHDR& header) { return (header.dwFlags & WHDR_INQUEUE) != 0; };
  return kWaveBlockMs * static_cast<int32_t>(std::ranges::count_if(headers_, queued));
}

void WaveOutput::OnSlowPosition() {
  const DeviceTrace anonymous(-1, kTraceModuleUtility);
  if (++slow_position_count_ <= 2) {
    threshold_.PinMinimum(slow_position_count_ == 1 ? 80 : 100);
    anonymous.Info("Modification #%d: _useHeader = %d, _minPlayBufDelay = %d", slow_position_count_,
                   slow_position_count_, threshold_.minimum_ms());
  } else {
    anonymous.Warning("further actions are required!");
  }
  RaiseWarning();
  utility_trace_.Warning("kPlayoutWarning message posted: switching to alternative playout delay method");
}

// The position is the finer measure, but no more can be queued than the headers hold.
int32_t WaveOutput::ChooseEstimate(int32_t position_ms, int32_t header_ms) {
  if (position_ms < header_ms - 50 && too_low_estimates_++ % 20 == 0) {
    utility_trace_.Warning("writtenSamples=%i, playedSamples=%i, msecInPlayoutBuffer=%i, ms_Header=%i", written_frames_,
                           played_frames_, position_ms, header_ms);
  }
  if (!trusts_position()) return header_ms;
  if (position_ms <= header_ms) return std::max(position_ms, 0);
  if (too_high_estimates_++ % 100 == 0) {
    trace_.Warning(
        "_no_of_msecleft_warnings=%i, msecInPlayoutBuffer=%i ms_Header=%i (minBuffer=%i buffersize=%i "
        "writtenSamples=%i playedSamples=%i)",
        too_high_estimates_, position_ms, header_ms, threshold_.minimum_ms(), threshold_.threshold_ms(),
        written_frames_, played_frames_);
  }
  // About half of the first header has been played.
  return std::max(header_ms - 6, 0);
}

void WaveOutput::ConfigureBuffer(PlayoutBufferType type, uint16_t size_ms) {
  buffer_type_ = type;
  if (type == kFixedPlayoutBuffer) fixed_size_ms_ = size_ms;
}

uint16_t WaveOutput::buffer_size_ms() const {
  return buffer_type_ == kFixedPlayoutBuffer ? fixed_size_ms_ : static_cast<uint16_t>(threshold_.threshold_ms());
}

// Where the calls take a handle they also take an index, so no handle stands for device 0.
bool WaveOutput::SupportsVolume() const {
  if (port_.handle() == nullptr) trace_.Warning("no open playout device exists => using default");
  WaveCaps caps;
  port_.Check(kWaveOut.get_caps(reinterpret_cast<UINT_PTR>(port_.handle()), caps), "%sGetDevCaps() failed (err=%d)");
  const DWORD support = caps.support.value_or(0);
  if ((support & WAVECAPS_VOLUME) == 0) {
    trace_.Error("device does not support volume control using the Wave API");
    return false;
  }
  if ((support & WAVECAPS_LRVOLUME) == 0) trace_.Warning("device does not support volume control on both channels");
  return true;
}

int32_t WaveOutput::SetVolume(uint16_t left, uint16_t right) const {
  if (!SupportsVolume()) return -1;
  const MMRESULT result = waveOutSetVolume(static_cast<HWAVEOUT>(port_.handle()), DWORD{right} << 16 | left);
  return port_.Check(kTraceError, result, "%sSetVolume() failed (err=%d)") ? 0 : -1;
}

int32_t WaveOutput::GetVolume(uint16_t* left, uint16_t* right) const {
  if (!SupportsVolume()) return -1;
  DWORD volume = 0;
  const MMRESULT result = waveOutGetVolume(static_cast<HWAVEOUT>(port_.handle()), &volume);
  if (!port_.Check(kTraceError, result, "%sGetVolume() failed (err=%d)")) return -1;
  *left = LOWORD(volume);
  *right = HIWORD(volume);
  return 0;
}

}  // namespace vozerididozirar
