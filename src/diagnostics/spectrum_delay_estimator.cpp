/*
 * Cuts the far-end and near-end queues into blocks of 128 samples that overlap by half, and turns
 * each pair into magnitude spectra for the delay estimator. Its answers, counted in hops, collect
 * in a histogram. Adding near-end samples drives all of this; once they amount to a second, the
 * histogram's median may replace the estimate, and the histogram starts afresh.
 */
#include "diagnostics/spectrum_delay_estimator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <iterator>
#include <numeric>

#include "signal/real_dft.h"

namespace varadid {
namespace {

constexpr int kRateHz = 16000;
constexpr int kFftSize = SpectrumDelayFft::kSize;
constexpr int kBins = kFftSize / 2 + 1;
constexpr int kHop = kFftSize / 2;
// 1000 * 64 / 16000 gives 4 ms, the resolution of every median.
constexpr int kHopMs = 1000 * kHop / kRateHz;
constexpr int kLookaheadHops = 15;
constexpr int kAllowedOffsetHops = 8;
constexpr int kHysteresisMs = 8;
constexpr int kMarginMs = 16;

using Spectrum = std::array<std::complex<float>, kBins>;

// The transform works in place, so the block is copied first and the queue stays intact for the
// next, overlapping block.
Spectrum SpectrumDelayFft_Forward(SpectrumDelayFft& fft, const float* block) {
  std::array<float, kFftSize> packed;
  std::copy_n(block, kFftSize, packed.begin());
  vozerididozirar::SplitRadix_RealDft(kFftSize, 1, packed.data(), fft.work_area.data(), fft.tables.data());
  Spectrum spectrum;
  // The first and last bins of a real signal have no imaginary part, so the transform packs both
  // into the first two floats.
  spectrum.front() = packed[0];
  spectrum.back() = packed[1];
  for (size_t k = 1; k < kBins - 1; ++k) spectrum[k] = {packed[2 * k], packed[2 * k + 1]};
  return spectrum;
}

std::array<float, kBins> Magnitudes(const Spectrum& spectrum) {
  std::array<float, kBins> magnitudes;
  std::ranges::transform(spectrum, magnitudes.begin(),
                         [](std::complex<float> bin) { return std::sqrt(std::norm(bin)); });
  return magnitudes;
}

void AppendWords(const uint32_t* words, int count, std::vector<float>& queue) {
  std::transform(words, words + count, std::back_inserter(queue),
                 [](uint32_t word) { return std::bit_cast<float>(word); });
}

}  // namespace

// At another rate failed_ stays true, both pointers stay null, and the methods that add samples
// return early. Otherwise the far part comes first because the estimator is created over it.
SpectrumDelayEstimator::SpectrumDelayEstimator(int sample_rate_hz, int /*unused*/) {
  if (sample_rate_hz != kRateHz) return;
  far_part_.reset(vozerididozirar::DelayEstimator_CreateFar(kBins, kHistoryHops));
  estimator_.reset(DelayEstimator_Create(far_part_.get(), kLookaheadHops));
  failed_ = DelayEstimator_InitFar(far_part_.get()) != 0 || DelayEstimator_Init(estimator_.get()) != 0;
  DelayEstimator_SetAllowedOffset(estimator_.get(), kAllowedOffsetHops);
  DelayEstimator_EnableRobustValidation(estimator_.get(), 1);
}

void SpectrumDelayEstimator::AddFarSamples(const int16_t* samples, int count) {
  if (!failed_ && count > 0) far_queue_.insert(far_queue_.end(), samples, samples + count);
}

void SpectrumDelayEstimator::AddFarWords(const uint32_t* words, int count) {
  if (!failed_ && count > 0) AppendWords(words, count, far_queue_);
}

void SpectrumDelayEstimator::AddNearSamples(const int16_t* samples, int count) {
  // A count of 0 passes, so that far-end samples queued since the last call can still be paired
  // with waiting near-end samples.
  if (failed_ || count < 0) return;
  near_queue_.insert(near_queue_.end(), samples, samples + count);
  OnNearAdded(count);
}

void SpectrumDelayEstimator::AddNearWords(const uint32_t* words, int count) {
  if (failed_ || count < 0) return;
  AppendWords(words, count, near_queue_);
  OnNearAdded(count);
}

int SpectrumDelayEstimator::DelayMs() const { return std::max(estimate_ms_ - kMarginMs, 0); }

void SpectrumDelayEstimator::Reset() {
  histogram_.fill(0);
  far_queue_.clear();
  near_queue_.clear();
  estimate_ms_ = 0;
}

void SpectrumDelayEstimator::OnNearAdded(int count) {
  AnalyzeQueued();
  samples_since_estimate_ += count;
  if (samples_since_estimate_ < kRateHz) return;
  samples_since_estimate_ = 0;
  const int median_ms = MedianDelayMs();
  // The test for a positive median also turns away the -1 of an empty histogram. Small changes are
  // ignored to keep the estimate steady: from 40 ms, a median of 48 changes nothing, while 52 is
  // taken.
  if (median_ms > 0 && std::abs(estimate_ms_ - median_ms) > kHysteresisMs) estimate_ms_ = median_ms;
  histogram_.fill(0);
}

void SpectrumDelayEstimator::AnalyzeQueued() {
  const std::ptrdiff_t common = std::min(std::ssize(far_queue_), std::ssize(near_queue_));
  std::ptrdiff_t start = 0;
  // With 300 samples in common, blocks start at 0, 64 and 128. Then 192 samples are erased and 108
  // stay, as the next block begins at 192. The far block goes in before the near block of the same
  // position, which is compared with it.
  for (; start + kFftSize <= common; start += kHop) {
    AnalyzeFarBlock(far_queue_.data() + start);
    AnalyzeNearBlock(near_queue_.data() + start);
  }
  far_queue_.erase(far_queue_.begin(), far_queue_.begin() + start);
  near_queue_.erase(near_queue_.begin(), near_queue_.begin() + start);
}

void SpectrumDelayEstimator::AnalyzeFarBlock(const float* block) {
  const auto magnitudes = Magnitudes(SpectrumDelayFft_Forward(far_fft_, block));
  DelayEstimator_AddFarSpectrumFloat(far_part_.get(), magnitudes.data(), kBins);
}

void SpectrumDelayEstimator::AnalyzeNearBlock(const float* block) {
  const auto magnitudes = Magnitudes(SpectrumDelayFft_Forward(near_fft_, block));
  const int hops = DelayEstimator_ProcessFloat(estimator_.get(), magnitudes.data(), kBins);
  // A negative result means no delay was found for this block, and casts no vote.
  if (hops >= 0) ++histogram_[hops];
}

// -1 for an empty histogram.
int SpectrumDelayEstimator::MedianDelayMs() const {
  // Walks up the histogram until more than half the votes are passed. With one vote at 20 hops,
  // three at 22 and one at 25, half is 2, then 1, then -2, so the result is (22 - 15) * 4 = 28 ms.
  // The lookahead is subtracted because the estimator's hops include it.
  int32_t half = std::reduce(histogram_.begin(), histogram_.end()) / 2;
  for (int hops = 0; hops < kHistoryHops; ++hops) {
    half -= histogram_[hops];
    if (half < 0) return (hops - kLookaheadHops) * kHopMs;
  }
  return -1;
}

}  // namespace varadid
