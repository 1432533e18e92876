/*
 * Cancels echo in blocks of 64 samples while audio comes and goes in frames of 80. Render samples
 * are cut into half-overlapping pairs of blocks, transformed and queued, and captured frames go
 * into a queue per band. ProcessFrame first lines the far queue up with the capture, then runs
 * ProcessBlock while a full block waits. The far side is counted twice, in queued blocks and in
 * samples of system delay: Skip changes both, Shift only the first. Init must run before any
 * frame, because it builds the stages that ProcessBlock works on.
 */
#include "processing/echo/canceller_core.h"

#include <algorithm>

#include "processing/echo/fft128.h"
#include "signal/flush_to_zero.h"

namespace vozerididozirar::echo_canceller {
namespace {

constexpr int kBandRateHz = 16000;

constexpr Adaptation kExtendedAdaptation = {.step_size = 0.4F, .error_threshold = 1e-6F};
constexpr Adaptation kNarrowAdaptation = {.step_size = 0.6F, .error_threshold = 2e-6F};
constexpr Adaptation kWideAdaptation = {.step_size = 0.5F, .error_threshold = 1.5e-6F};

}  // namespace

void FarQueue::Clear() {
  samples_.Clear();
  samples_.MoveReadPosition(-kBlockLength);  // Silence stands in for the block before the first.
  blocks_.Clear();
  system_delay_ = 0;
}

// Stepping back a block after each read makes successive transforms overlap by half. After Clear,
// 64 zeros are waiting: a write of 80 makes 144, which gives one entry and leaves 80. Four such
// writes give five entries.
void FarQueue::Write(std::span<const float> render) {
  const auto count = static_cast<int>(render.size());
  system_delay_ += count;
  samples_.Write(render.data(), count);
  while (samples_.size() >= kFftLength) {
    TimeBuffer buffer;
    samples_.Read(buffer.data(), kFftLength);
    samples_.MoveReadPosition(-kBlockLength);

    // Skip, not Shift: the dropped samples will never meet a capture, so the system delay has to
    // fall with them.
    if (blocks_.room() == 0) Skip(1);
    const Entry entry = {Transform(buffer), TransformWindowed(buffer)};
    blocks_.Write(&entry, 1);
  }
}

FarQueue::Entry FarQueue::Read() {
  Entry entry;
  blocks_.Read(&entry, 1);
  return entry;
}

int FarQueue::Skip(int blocks) {
  const int moved = Shift(blocks);
  system_delay_ -= moved * kBlockLength;
  return moved;
}

Core::Core() { EchoCanceller_InitFft128(); }

bool Core::valid() const {
  return far_queue.valid() && delay_monitor.valid() && std::ranges::all_of(near_queues_, &FramingQueue<float>::valid) &&
         std::ranges::all_of(out_queues_, &FramingQueue<float>::valid);
}

void Core::Init(int rate_hz) {
  // At 48000 Hz the multiple comes from the 16000 Hz of one band, and there are 3 bands. At 8000
  // Hz the band division gives 0, which is raised to 1.
  rate_multiple_ = std::min(rate_hz, kBandRateHz) / kNarrowRateHz;
  band_count_ = std::max(rate_hz / kBandRateHz, 1);
  applied_delay_ = 0;
  settings = Settings();
  far_queue.Clear();
  metrics = EchoMetrics();
  delay_monitor.Init(rate_multiple_);
  for (auto& queue : near_queues_) queue.Clear();
  for (auto& queue : out_queues_) queue.Clear();
  stages_.emplace(kernels_, rate_multiple_);
}

void Core::ProcessFrame(const float* const* near_bands, float* const* out_bands, int offset, int known_delay) {
  const ScopedFlushToZero flush_to_zero;
  // Every band is copied in before any output is written, which is what allows the two to share
  // buffers. The bands fill equally, so the first queue tells for all when a block is ready.
  for (int band = 0; band < band_count_; ++band) near_queues_[band].Write(near_bands[band] + offset, kFrameLength);
  AlignFarEnd(known_delay);
  while (near_queues_[0].size() >= kBlockLength) ProcessBlock(*stages_);
  far_queue.set_system_delay(far_queue.system_delay() - kFrameLength);
  for (int band = 0; band < band_count_; ++band) out_queues_[band].ReadPadded(out_bands[band] + offset, kFrameLength);
}

void Core::AlignFarEnd(int known_delay) {
  // When the render side is late, 10 ms of it are used twice.
  const int chunk_blocks = rate_multiple_ + 1;
  // 10 ms are 1.25 blocks at the narrow rate and 2.5 at the wide one, so the rewind is 2 or 3
  // blocks. It raises the system delay by 128 or 192 samples.
  if (far_queue.system_delay() < kFrameLength) far_queue.Skip(-chunk_blocks);

  if (settings.reported_delay) {
    // The offset and the truncating division keep small changes from moving anything. With 0
    // applied and 200 known, -232 / 64 gives -3, so 192 is applied; the next frame gets -40 / 64 =
    // 0. Only what Shift really moved is booked, and the rest is tried again next frame.
    const int move = (applied_delay_ - known_delay - kBlockLength / 2) / kBlockLength;
    applied_delay_ -= far_queue.Shift(move) * kBlockLength;
    return;
  }
  const int move = delay_monitor.EchoCanceller_CorrectDelayFromSignal(far_queue.blocks() - chunk_blocks);
  delay_monitor.FollowMove(far_queue.Shift(move));
  if (far_queue.blocks() < chunk_blocks) far_queue.Skip(-chunk_blocks);
}

void Core::ProcessBlock(Stages& stages) {
  for (int band = 0; band < band_count_; ++band) {
    near_queues_[band].Read(Advance(stages.near_bands[band]), kBlockLength);
  }
  const TimeBuffer& low_band = stages.near_bands[0];
  const Spectrum near_end = Transform(low_band);
  const FarQueue::Entry far_end = far_queue.Read();

  stages.noise.Update(near_end);
  if (settings.delay_logging) delay_monitor.AddBlock(far_end.plain, near_end);

  const Spectrum error =
      stages.filter.Cancel(far_end.plain, &low_band[kBlockLength], adaptation(), Advance(stages.error));

  const ResidualSuppressor::Input input = {.near_bands = std::span(stages.near_bands).first(band_count_),
                                           .error = stages.error,
                                           .windowed_far = far_end.windowed,
                                           .noise_power = stages.noise.power(),
                                           .level = settings.level,
                                           .extended_filter = settings.extended_filter};
  std::array<Block, kMaxBands> out;
  const Spectrum suppressed = stages.suppressor.EchoCanceller_SuppressResidual(input, stages.filter, out);
  for (int band = 0; band < band_count_; ++band) out_queues_[band].Write(out[band].data(), kBlockLength);

  if (settings.metrics) {
    // This comes last because echo_present() must speak of the block that the suppressor has just
    // handled.
    metrics.EchoCanceller_UpdateMetrics({far_end.plain, near_end, error, suppressed}, echo_present());
  }
}

Adaptation Core::adaptation() const {
  if (settings.extended_filter) return kExtendedAdaptation;
  return rate_multiple_ == 1 ? kNarrowAdaptation : kWideAdaptation;
}

}  // namespace vozerididozirar::echo_canceller
