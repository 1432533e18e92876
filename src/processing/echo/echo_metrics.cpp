#include "processing/echo/echo_metrics.h"

#include <algorithm>
#include <cmath>

namespace vozerididozirar::echo_canceller {
namespace {

// A frame and a period each take one more than they are divided by. Every measure is a ratio, so that cancels.
constexpr int kBlocksPerFrame = 4;
constexpr int kFramesPerPeriod = 50;

constexpr float kMinimumCreep = 1.001F;

/// A period is measured when more of its blocks than this held echo.
constexpr int kLeastEchoBlocks = 100;

// How far above its noise floor an active far end lies; less is asked of a noisy one.
constexpr float kNoisyFloor = 300000;
constexpr float kActiveOverCleanFloor = 40;
constexpr float kActiveOverNoisyFloor = 8;

float PowerDb(float ratio) { return 10 * std::log10(ratio + kTiny); }

}  // namespace

void EchoLevelTracker::EchoCanceller_UpdateLevel(const Spectrum& spectrum) {
  float energy = (spectrum.re[0] * spectrum.re[0] + spectrum.re[kLastBin] * spectrum.re[kLastBin]) / 2;
  for (int bin = 1; bin < kLastBin; ++bin) energy += spectrum.power(bin);
  block_sum_ += energy / kFftLength;
  if (++block_count_ <= kBlocksPerFrame) return;

  const float level = block_sum_ / (kBlocksPerFrame * kBlockLength);
  block_sum_ = 0;
  block_count_ = 0;
  if (level > 0) minimum_ = level < minimum_ ? level : minimum_ * kMinimumCreep;
  frame_sum_ += level;
  if (++frame_count_ <= kFramesPerPeriod) return;

  average_ = frame_sum_ / kFramesPerPeriod;
  frame_sum_ = 0;
  frame_count_ = 0;
}

void EchoMetricTracker::Add(float instant_ratio, float ratio) {
  if (const float instant_db = PowerDb(instant_ratio); std::isfinite(instant_db)) instant_db_ = instant_db;

  const float value_db = PowerDb(ratio);
  if (!std::isfinite(value_db)) return;
  maximum_db_ = std::max(maximum_db_, value_db);
  minimum_db_ = std::min(minimum_db_, value_db);
  sum_db_ += value_db;
  average_db_ = sum_db_ / ++count_;
  if (value_db > average_db_) {
    high_sum_db_ += value_db;
    high_mean_db_ = high_sum_db_ / ++high_count_;
  }
}

MetricStats EchoMetricTracker::Read() const {
  // Double talk drags the plain average down, so the better periods weigh more.
  const bool measured = high_mean_db_ > kNoMetricDb && average_db_ > kNoMetricDb;
  return {.instant = static_cast<int32_t>(instant_db_),
          .average = measured ? static_cast<int32_t>(0.7F * high_mean_db_ + 0.3F * average_db_) : kNoMetricDb,
          .maximum = static_cast<int32_t>(maximum_db_),
          .minimum = minimum_db_ < -kNoMetricDb ? static_cast<int32_t>(minimum_db_) : kNoMetricDb};
}

void EchoMetrics::EchoCanceller_UpdateMetrics(const BlockSpectra& spectra, bool echo_present) {
  far_.EchoCanceller_UpdateLevel(spectra.far_end);
  near_.EchoCanceller_UpdateLevel(spectra.near_end);
  linear_.EchoCanceller_UpdateLevel(spectra.linear_output);
  suppressed_.EchoCanceller_UpdateLevel(spectra.suppressed_output);

  if (echo_present) ++echo_blocks_;
  if (!far_.in_first_frame()) return;
  if (echo_blocks_ > kLeastEchoBlocks && far_.at_frame_start() && FarEndWasActive()) MeasureLosses();
  echo_blocks_ = 0;
}

bool EchoMetrics::FarEndWasActive() const {
  const float factor = far_.minimum() < kNoisyFloor ? kActiveOverCleanFloor : kActiveOverNoisyFloor;
  return far_.average() > factor * far_.minimum();
}

void EchoMetrics::MeasureLosses() {
  const float return_loss = far_.average() / near_.average();
  return_loss_.Add(return_loss, return_loss);

  // The outputs count double: one was transformed with a block of zeros, the other through a window.
  const float echo = near_.active();
  non_linear_input_loss_.Add(echo / (2 * linear_.active()), near_.average() / (2 * linear_.average()));
  const float enhancement = echo / (2 * suppressed_.active());
  enhancement_.Add(enhancement, enhancement);
}

EchoQualityMetrics EchoMetrics::Read() const {
  const MetricStats loss = return_loss_.Read();
  const MetricStats enhancement = enhancement_.Read();
  const bool measured = loss.average > kNoMetricDb && enhancement.average > kNoMetricDb;
  const int32_t total_db = measured ? loss.average + enhancement.average : kNoMetricDb;
  return {.residual_echo_return_loss = {total_db, total_db, total_db, total_db},
          .echo_return_loss = loss,
          .echo_return_loss_enhancement = enhancement,
          .non_linear_input_loss = non_linear_input_loss_.Read()};
}

}  // namespace vozerididozirar::echo_canceller
