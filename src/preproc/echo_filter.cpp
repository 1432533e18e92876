#include "preproc/echo_filter.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "preproc/rates.h"
#include "preproc/vector_math.h"
#include "signal/fixed_point.h"

namespace vozerididozirar {
namespace {

using namespace preproc;
using Bins = PreEchoFilter::Bins;
using Block = PreEchoFilter::Block;
using Partition = PreEchoFilter::Partition;

constexpr float kPreEmphasis = 0.9f;
constexpr float kStartRate = 0.9f;
constexpr int kStartPartitions = 250;  // The filter never counts as adapted before it has seen these.
constexpr int kFailurePointsForReset = 50;
constexpr float kMinLeak = 0.005f;
constexpr float kMaxResidualToError = 0.3f;
// A quarter of a second at 16 kHz, and less than the delay estimate takes to prove another step.
constexpr int kStepCheckPartitions = 64;
// The echo path from before a step must leave less than half the error of the moved one to be taken back.
constexpr float kUnmovedErrorShare = 0.5f;
// After a step, an echo is lost where the better path removes less than 10 dB, and 6 dB less than before, and neither
// path removes half the echo it estimates. Drift costs the filter far less than that.
constexpr float kLostErrorShare = 0.1f;
constexpr float kLostErrorGrowth = 4;
constexpr float kFittingEchoShare = 0.5f;
// Between steps the echo path is judged over runs as long as a step's check. One run can leave the echo of a sound that
// the filter has not learnt yet, so only runs in a row count.
constexpr int kLossWatchPartitions = kStepCheckPartitions;
constexpr int kLostRunsInARow = 2;
// A run is judged where the near end and the path's echo are both heard: within 10 dB of what the near end holds while
// the far end talks, and of the near end.
constexpr float kHeardShare = 0.1f;

/// What one set of weights makes of a partition.
struct Estimate {
  Partition echo;
  Partition error;  ///< The pre-emphasised near end less `echo`.
};

/// Sums of squares over one partition, all pre-emphasised.
struct Energies {
  float near_end;
  float far_end;
  float echo;
  float error;
  float error_before_update;
  float error_times_echo;
};

bool IsSuperWideband(const PreEchoFilter& filter) { return filter.rate_hz > 16000; }

const Block& FarSpectrum(const PreEchoFilter& filter, int age) {
  return filter.learnt.far_spectra[(filter.learnt.newest_far + age) % filter.learnt.far_spectra.size()];
}

/// sum += a * b, or conj(a) * b, bin by bin on packed spectra.
template <bool kConjugate>
void AddProduct(const float* __restrict a, const float* __restrict b, int size, float* __restrict sum) {
  const float dc = sum[0] + a[0] * b[0];
  const float nyquist = sum[1] + a[1] * b[1];
  const __m128 signs = kConjugate ? _mm_setr_ps(0, -0.0f, 0, -0.0f) : _mm_setr_ps(-0.0f, 0, -0.0f, 0);
  for (int i = 0; i < size; i += 4) {  // Two bins at a time.
    const __m128 x = _mm_loadu_ps(a + i);
    const __m128 y = _mm_loadu_ps(b + i);
    const __m128 by_real = _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 0, 0)), y);
    const __m128 by_imaginary =
        _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 1, 1)), _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1)));
    _mm_storeu_ps(sum + i, _mm_add_ps(_mm_loadu_ps(sum + i), _mm_add_ps(by_real, _mm_xor_ps(by_imaginary, signs))));
  }
  sum[0] = dc;
  sum[1] = nyquist;
}

void PreEmphasise(const int16_t* in, int count, float& memory, float* out) {
  out[0] = static_cast<float>(in[0]) - kPreEmphasis * memory;
  for (int i = 1; i < count; ++i) out[i] = static_cast<float>(in[i]) - kPreEmphasis * static_cast<float>(in[i - 1]);
  memory = in[count - 1];
}

void AddFarPartition(PreEchoFilter& filter, const int16_t* far_end) {
  auto& learnt = filter.learnt;
  float* const current = learnt.far_samples.data() + filter.partition;
  std::copy_n(current, filter.partition, learnt.far_samples.data());
  PreEmphasise(far_end, filter.partition, learnt.far_memory, current);

  learnt.newest_far = learnt.newest_far > 0 ? learnt.newest_far - 1 : PreEchoFilter::kMaxBlocks;
  PreFilterFft_Forward(&filter.fft, learnt.far_samples.data(), learnt.far_spectra[learnt.newest_far].data(),
                       filter.transform_size());
  std::copy_n(current, filter.partition, learnt.far_partitions[learnt.newest_far].begin());
  learnt.far_memories[learnt.newest_far] = learnt.far_memory;
}

/// Takes the newest far partition back out: the filter's far end is as it was before that partition came.
void RemoveFarPartition(PreEchoFilter& filter) {
  auto& learnt = filter.learnt;
  const auto ring_size = static_cast<int>(learnt.far_spectra.size());
  // Its slot becomes the oldest, which no far partition has filled.
  learnt.far_spectra[learnt.newest_far] = {};
  learnt.newest_far = (learnt.newest_far + 1) % ring_size;
  const int older = (learnt.newest_far + 1) % ring_size;
  std::copy_n(learnt.far_partitions[older].begin(), filter.partition, learnt.far_samples.begin());
  std::copy_n(learnt.far_partitions[learnt.newest_far].begin(), filter.partition,
              learnt.far_samples.begin() + filter.partition);
  learnt.far_memory = learnt.far_memories[learnt.newest_far];
}

using Weights = std::array<Block, PreEchoFilter::kMaxBlocks>;

Estimate EstimateEcho(PreEchoFilter& filter, const Weights& weights, const Partition& input) {
  const int size = filter.transform_size();
  Block sum{};
  for (int j = 0; j < filter.blocks; ++j) {
    AddProduct<false>(FarSpectrum(filter, j).data(), weights[j].data(), size, sum.data());
  }
  PreFilterFft_Inverse(&filter.fft, sum.data(), sum.data(), size);

  // The first half of a circular convolution has wrapped around; only the second is the echo.
  Estimate estimate;
  for (int i = 0; i < filter.partition; ++i) {
    estimate.echo[i] = sum[filter.partition + i];
    estimate.error[i] = input[i] - estimate.echo[i];
  }
  return estimate;
}

/// The weights are about to move along with a step of the far end: the check starts, or starts again, with the weights
/// as they were before the first step of the run.
void StartStepCheck(PreEchoFilter& filter) {
  filter.learnt.loss_watch = {};
  auto& check = filter.learnt.step_check;
  if (check.partitions_left == 0) {
    check.unmoved_weights = filter.learnt.weights;
    check.error_share_before = filter.learnt.lowest_error_share;
  }
  check.moved = check.unmoved = {};
  check.near_end = 0;
  check.partitions_left = kStepCheckPartitions;
}

void AddUp(const PreEchoFilter& filter, const Estimate& estimate, PreEchoFilter::StepCheck::Sums& sums) {
  sums.error += Energy(estimate.error.data(), filter.partition);
  sums.echo += Energy(estimate.echo.data(), filter.partition);
}

/// Whether a path removed at least half the echo it estimated. A near talker, who has nothing in common with the far
/// end, adds as much to what the path leaves as to the near end, so talk alone does not make a fitting path look lost.
/// A path that estimates little passes this easily, and the moved path learns while it is checked: so it also has to
/// estimate half as much echo as the unmoved path, whose weights have stayed as they were.
bool Fits(const PreEchoFilter::StepCheck::Sums& path, float near_end) {
  return near_end - path.error >= kFittingEchoShare * path.echo;
}

bool MovedPathFits(const PreEchoFilter::StepCheck& check) {
  return Fits(check.moved, check.near_end) && check.moved.echo >= kFittingEchoShare * check.unmoved.echo;
}

/// Whether `left`, the least that the echo paths checked left of the near end, is what a lost echo leaves: less than
/// 10 dB removed, and 6 dB less than before.
bool LeavesWhatALostEchoDoes(float left, float near_end, float error_share_before) {
  return left > kLostErrorShare * near_end && left > kLostErrorGrowth * error_share_before * near_end;
}

/// Sums what each echo path leaves of this partition. At the end of the check the unmoved path is taken back if it
/// left clearly less, and `moved`, the moved path's estimate, becomes its; where neither path fits, the next partition
/// starts anew.
void CheckStep(PreEchoFilter& filter, const Partition& input, Estimate& moved) {
  auto& check = filter.learnt.step_check;
  const Estimate unmoved = EstimateEcho(filter, check.unmoved_weights, input);
  AddUp(filter, moved, check.moved);
  AddUp(filter, unmoved, check.unmoved);
  check.near_end += Energy(input.data(), filter.partition);
  if (--check.partitions_left > 0) return;
  filter.learnt.lowest_error_share = filter.learnt.error_share;

  const float left = std::min(check.moved.error, check.unmoved.error);
  const bool lost = LeavesWhatALostEchoDoes(left, check.near_end, check.error_share_before) && !MovedPathFits(check) &&
                    !Fits(check.unmoved, check.near_end);
  if (lost) {
    filter.delay_changed = filter.lost_echo = true;
  } else if (check.unmoved.error < kUnmovedErrorShare * check.moved.error) {
    filter.learnt.weights = check.unmoved_weights;
    // The error that the next update would learn from is the moved path's.
    filter.learnt.error_spectrum = {};
    moved = unmoved;
  }
}

/// Between steps: sums what the echo path leaves of this partition. Where runs in a row end with the path not fitting
/// and leaving what a lost echo does, the next partition starts anew.
void WatchForLoss(PreEchoFilter& filter, const Partition& input, const Estimate& estimate) {
  auto& watch = filter.learnt.loss_watch;
  AddUp(filter, estimate, watch.path);
  watch.near_end += Energy(input.data(), filter.partition);
  if (++watch.partitions < kLossWatchPartitions) return;
  // A filter that has not removed 6 dB since the last check has no echo to lose; while it starts, its error may stand
  // far above the near end. A path is judged only where the far end talks and its echo is heard: a near end 10 dB
  // under what it holds then says that the far end has paused or speaks softly, and an echo estimate 10 dB under the
  // near end is drowned by a near talker or noise.
  const float before = filter.learnt.lowest_error_share;
  const bool fits = Fits(watch.path, watch.near_end);
  const bool judged =
      watch.near_end > kHeardShare * watch.loud_near_end && watch.path.echo >= kHeardShare * watch.near_end;
  const bool lost = kLostErrorGrowth * before < 1 && judged &&
                    LeavesWhatALostEchoDoes(watch.path.error, watch.near_end, before) && !fits;
  const int lost_runs = lost ? watch.lost_runs + 1 : 0;
  if (lost_runs == kLostRunsInARow) filter.delay_changed = filter.lost_echo = true;
  float loud_near_end = watch.loud_near_end;
  if (fits && kLostErrorGrowth * watch.path.error <= watch.near_end) {
    loud_near_end = std::max(watch.near_end, 0.5f * loud_near_end);
  }
  watch = {};
  watch.lost_runs = lost_runs;
  watch.loud_near_end = loud_near_end;
}

/// Follows how much of the near end the filter leaves.
void FollowErrorShare(PreEchoFilter& filter, const Energies& energy) {
  const float partition_s = static_cast<float>(filter.partition) / static_cast<float>(filter.rate_hz);
  const float share = energy.error / (energy.near_end + static_cast<float>(filter.transform_size()));
  auto& learnt = filter.learnt;
  learnt.error_share += partition_s * (share - learnt.error_share);
  learnt.lowest_error_share = std::min(learnt.lowest_error_share, learnt.error_share);
}

/// Lets the blocks that hold most of the echo path learn fastest.
void ShareRateByWeight(PreEchoFilter& filter) {
  auto& rates = filter.learnt.block_rates;
  float largest = 1;
  for (int j = 0; j < filter.blocks; ++j) {
    rates[j] = std::sqrt(1 + Energy(filter.learnt.weights[j].data(), filter.transform_size()));
    largest = std::max(largest, rates[j]);
  }
  float total = 1;
  for (int j = 0; j < filter.blocks; ++j) {
    rates[j] += 0.1f * largest;
    total += rates[j];
  }
  for (int j = 0; j < filter.blocks; ++j) rates[j] = 0.99f * rates[j] / total;
}

/// Follows the gradient of the previous partition's error; its far spectra are one block older by now.
void UpdateWeights(PreEchoFilter& filter) {
  auto& learnt = filter.learnt;
  const int size = filter.transform_size();
  Block rated_error = learnt.error_spectrum;
  ScaleBins(rated_error.data(), size, learnt.bin_rates.data());
  for (int j = 0; j < filter.blocks; ++j) {
    Block block_error;
    for (int i = 0; i < size; ++i) block_error[i] = learnt.block_rates[j] * rated_error[i];
    AddProduct<true>(FarSpectrum(filter, j + 1).data(), block_error.data(), size, learnt.weights[j].data());
  }
}

/// Cuts a block's impulse response back to one partition, which keeps the circular convolution linear.
void Constrain(PreEchoFilter& filter, int block) {
  float* const weights = filter.learnt.weights[block].data();
  PreFilterFft_Inverse(&filter.fft, weights, weights, filter.transform_size());
  std::fill_n(weights + filter.partition, filter.partition, 0.0f);
  PreFilterFft_Forward(&filter.fft, weights, weights, filter.transform_size());
}

void Adapt(PreEchoFilter& filter) {
  if (filter.learnt.adapted) ShareRateByWeight(filter);
  UpdateWeights(filter);
  // Two transforms a block are dear, so all blocks but the first take turns.
  Constrain(filter, 0);
  Constrain(filter, 1 + static_cast<int>(filter.partitions_seen % (filter.blocks - 1)));
}

Energies MeasureEnergies(const PreEchoFilter& filter, const Partition& input, const Estimate& before,
                         const Estimate& after) {
  const int count = filter.partition;
  return {.near_end = Energy(input.data(), count),
          .far_end = Energy(filter.learnt.far_samples.data() + count, count),
          .echo = Energy(after.echo.data(), count),
          .error = Energy(after.error.data(), count),
          .error_before_update = Energy(before.error.data(), count),
          .error_times_echo = Dot(after.error.data(), after.echo.data(), count)};
}

/// Subtracts an echo that fades from the old estimate to the new one, and takes the pre-emphasis out again.
void WriteOutputs(PreEchoFilter& filter, const int16_t* near_end, const Partition& input, const Estimate& before,
                  const Estimate& after, int16_t* cleaned, int16_t* echo) {
  const int count = filter.partition;
  Partition output;
  for (int i = 0; i < count; ++i) {
    output[i] = input[i] - (filter.window[i] * after.echo[i] + filter.window[count + i] * before.echo[i]);
  }
  float memory = filter.learnt.output_memory;
  for (int i = 0; i < count; ++i) memory = output[i] += kPreEmphasis * memory;
  filter.learnt.output_memory = memory;

  TruncateToSamples(output.data(), count, cleaned);
  for (int i = 0; i < count; ++i) echo[i] = SaturatingSub16(near_end[i], cleaned[i]);
}

/// False once the filter has been adding signal instead of removing it for too long.
bool IsStillHealthy(PreEchoFilter& filter, const Energies& energy) {
  const auto size = static_cast<float>(filter.transform_size());
  int& points = filter.learnt.failure_points;
  if (energy.error > size * 1e9f && energy.error > 10 * (size + energy.near_end)) {
    points += 2;
  } else if (energy.error_before_update > 10000 * size + energy.near_end &&
             energy.error_before_update > 100 * (size + energy.near_end)) {
    points += 1;
  } else {
    points = 0;
  }
  return points < kFailurePointsForReset;
}

/// Transforms a partition of silence followed by `samples`, and returns the bin powers too.
Bins AnalysePadded(PreEchoFilter& filter, const Partition& samples, Block& spectrum) {
  std::fill_n(spectrum.begin(), filter.partition, 0.0f);
  std::copy_n(samples.begin(), filter.partition, spectrum.begin() + filter.partition);
  PreFilterFft_Forward(&filter.fft, spectrum.data(), spectrum.data(), filter.transform_size());
  Bins power;
  PowerSpectrum(spectrum.data(), filter.transform_size(), power.data());
  return power;
}

void UpdateFarPower(PreEchoFilter& filter) {
  Bins power;
  PowerSpectrum(FarSpectrum(filter, 0).data(), filter.transform_size(), power.data());
  const float weight = 0.35f / static_cast<float>(filter.blocks);
  for (int k = 0; k <= filter.partition; ++k) {
    filter.far_power[k] = weight * power[k] + (1 - weight) * filter.far_power[k] + 1;
  }
}

/// The share of the estimated echo that is still in the error: how closely the error's power follows the echo's.
float EstimateLeak(PreEchoFilter& filter, const Bins& error_power, const Bins& echo_power, const Energies& energy) {
  auto& learnt = filter.learnt;
  const int bins = filter.partition + 1;
  const float partition_s = static_cast<float>(filter.partition) / static_cast<float>(filter.rate_hz);
  Bins error_swing;
  Bins echo_swing;
  for (int k = 0; k < bins; ++k) {
    error_swing[k] = error_power[k] - learnt.mean_error_power[k];
    echo_swing[k] = echo_power[k] - learnt.mean_echo_power[k];
    learnt.mean_error_power[k] = (1 - partition_s) * learnt.mean_error_power[k] + partition_s * error_power[k];
    learnt.mean_echo_power[k] = (1 - partition_s) * learnt.mean_echo_power[k] + partition_s * echo_power[k];
  }
  const float variation = std::sqrt(1 + Energy(echo_swing.data(), bins));
  const float correlation = (1 + Dot(error_swing.data(), echo_swing.data(), bins)) / variation;

  // The averages move only while there is echo to learn from.
  const float weight = std::min(0.5f * partition_s * energy.error, 2 * partition_s * energy.echo) / energy.error;
  learnt.echo_variation = std::max((1 - weight) * learnt.echo_variation + weight * variation, 1.0f);
  learnt.error_echo_correlation = std::clamp((1 - weight) * learnt.error_echo_correlation + weight * correlation,
                                             kMinLeak * learnt.echo_variation, learnt.echo_variation);
  return learnt.error_echo_correlation / learnt.echo_variation;
}

void SetStartRates(PreEchoFilter& filter) {
  const float sharers = IsSuperWideband(filter) ? 1 : static_cast<float>(filter.blocks);
  for (int k = 0; k <= filter.partition; ++k) {
    filter.learnt.bin_rates[k] = kStartRate / (sharers * filter.far_power[k] + 10);
  }
  filter.learnt.adaptation_sum += kStartRate;
}

/// The best rate is the ratio of residual echo to error: mostly the bin's own, steadied by that of the whole partition.
void SetAdaptedRates(PreEchoFilter& filter, const Bins& error_power, const Bins& echo_power, const Energies& energy,
                     float leak) {
  const float by_correlation = energy.error_times_echo * energy.error_times_echo / (energy.error * energy.echo + 1);
  const float by_leak = (3 * leak * energy.echo + 0.0002f * energy.far_end) / energy.error;
  const float residual_to_error = std::min(std::max(by_correlation, by_leak), kMaxResidualToError);
  for (int k = 0; k <= filter.partition; ++k) {
    const float error = error_power[k] + 1;
    const float residual = std::min(leak * echo_power[k], kMaxResidualToError * error);
    filter.learnt.bin_rates[k] =
        (0.7f * residual + 0.3f * residual_to_error * error) / ((filter.far_power[k] + 10) * error);
  }
}

/// Keeps the error's spectrum and chooses the rates at which the next partition learns from it.
void PrepareNextUpdate(PreEchoFilter& filter, const Estimate& estimate, Energies energy) {
  auto& learnt = filter.learnt;
  Block echo_spectrum;
  const Bins error_power = AnalysePadded(filter, estimate.error, learnt.error_spectrum);
  const Bins echo_power = AnalysePadded(filter, estimate.echo, echo_spectrum);
  UpdateFarPower(filter);
  energy.error = std::max(energy.error, 100 * static_cast<float>(filter.transform_size()));
  const float leak = EstimateLeak(filter, error_power, echo_power, energy);

  if (learnt.adaptation_sum > static_cast<float>(filter.blocks) && leak * energy.echo > 0.03f * energy.echo) {
    learnt.adapted = true;
  }
  if (filter.partitions_seen < kStartPartitions) learnt.adapted = false;

  if (learnt.adapted) {
    SetAdaptedRates(filter, error_power, echo_power, energy, leak);
  } else {
    SetStartRates(filter);
  }
}

}  // namespace

int PreEchoFilter_Create(PreEchoFilter** filter) {
  if (filter == nullptr) return -1;
  *filter = new (std::nothrow) PreEchoFilter;
  return *filter != nullptr ? 0 : -1;
}

void PreEchoFilter_Free(PreEchoFilter* filter) { delete filter; }

int PreEchoFilter_Init(PreEchoFilter* filter, int partition, int blocks, int32_t rate_hz) {
  *filter = {};
  // It is made for the pre-processor's rates and takes no other. Its averages each move by a partition's share of a
  // second, so at a rate where a partition lasts over two seconds they overshoot and run off to NaN.
  if (blocks < 2 || blocks > PreEchoFilter::kMaxBlocks || FindRateLayout(rate_hz) == nullptr) return -1;
  if (PreFilterFft_Setup(&filter->fft, 2 * partition) != 0) return -1;
  filter->partition = partition;
  filter->blocks = blocks;
  filter->rate_hz = rate_hz;
  for (int i = 0; i < filter->transform_size(); ++i) {
    filter->window[i] = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * i / partition));
  }
  PreEchoFilter_Reset(filter);
  return 0;
}

void PreEchoFilter_Process(PreEchoFilter* filter, const int16_t* near_end, const int16_t* far_end, int16_t* cleaned,
                           int16_t* echo) {
  if (filter->partition == 0) return;
  ++filter->partitions_seen;
  if (filter->delay_changed) PreEchoFilter_Reset(filter);
  filter->delay_changed = false;

  Partition input;
  PreEmphasise(near_end, filter->partition, filter->learnt.near_memory, input.data());
  AddFarPartition(*filter, far_end);

  Estimate before = EstimateEcho(*filter, filter->learnt.weights, input);
  if (filter->learnt.step_check.partitions_left > 0) {
    CheckStep(*filter, input, before);
  } else {
    WatchForLoss(*filter, input, before);
  }
  Adapt(*filter);
  const Estimate after = EstimateEcho(*filter, filter->learnt.weights, input);
  const Energies energy = MeasureEnergies(*filter, input, before, after);

  // A NaN would pass every comparison of the health check and stay in the weights for good.
  if (!std::isfinite(energy.error_before_update + energy.error + energy.echo)) {
    PreEchoFilter_Reset(filter);
    std::copy_n(near_end, filter->partition, cleaned);
    std::fill_n(echo, filter->partition, 0);
    return;
  }

  WriteOutputs(*filter, near_end, input, before, after, cleaned, echo);
  FollowErrorShare(*filter, energy);
  if (IsStillHealthy(*filter, energy)) {
    PrepareNextUpdate(*filter, after, energy);
  } else {
    PreEchoFilter_Reset(filter);
  }
}

void PreEchoFilter_SkipFarPartition(PreEchoFilter* filter, const int16_t* skipped) {
  if (filter->partition == 0) return;
  StartStepCheck(*filter);
  AddFarPartition(*filter, skipped);
  auto& weights = filter->learnt.weights;
  std::shift_right(weights.begin(), weights.begin() + filter->blocks, 1);
  weights.front() = {};
}

void PreEchoFilter_RepeatFarPartition(PreEchoFilter* filter) {
  if (filter->partition == 0) return;
  StartStepCheck(*filter);
  RemoveFarPartition(*filter);
  auto& weights = filter->learnt.weights;
  const auto used = weights.begin() + filter->blocks;
  std::shift_left(weights.begin(), used, 1);
  *(used - 1) = {};
}

void PreEchoFilter_Reset(PreEchoFilter* filter) {
  filter->learnt = {};
  filter->learnt.bin_rates.fill(1);
  filter->learnt.block_rates.fill(IsSuperWideband(*filter) ? 1 / static_cast<float>(filter->blocks) : kStartRate);
}

}  // namespace vozerididozirar
