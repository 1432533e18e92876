#include "preproc/delay_estimator.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "signal/delay_matcher.h"

namespace vozerididozirar {
namespace preproc {
namespace {

constexpr int kBands = 32;
constexpr int kFirstBandNarrow = 12;  // 750 Hz at 8 kHz.
constexpr int kFirstBandWide = 9;     // 1125 Hz at 16 and 32 kHz.
constexpr int kMinSpectrumSize = kFirstBandNarrow + kBands;
constexpr int kMaxShift = 15;

// Counts of differing bits, in Q9.
constexpr int kBitCountShift = 9;
constexpr int32_t kAllBitsQ9 = kBands << kBitCountShift;
constexpr int32_t kInitialBitsQ9 = 20 << kBitCountShift;
constexpr int32_t kLowestThresholdQ9 = 17 << kBitCountShift;
constexpr int32_t kMarginQ9 = 2 << kBitCountShift;
constexpr int32_t kClearValleyQ9 = 2816;  // 5.5 bits.

/// Unlike std::popcount on a processor without the instruction, this inlines and vectorises.
constexpr int32_t CountBits(uint32_t bits) {
  bits -= (bits >> 1) & 0x55555555;
  bits = (bits & 0x33333333) + ((bits >> 2) & 0x33333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F;
  bits += bits >> 8;
  return static_cast<int32_t>((bits + (bits >> 16)) & 0x3F);
}

}  // namespace

/// Reduces the spectra of one signal to a bit for each band.
class SpectrumBinarizer {
 public:
  uint32_t Binarize(const uint16_t* bands, int shift) {
    constexpr int kMeanFactor = 6;
    std::array<int32_t, kBands> values_q15;
    for (int b = 0; b < kBands; ++b) values_q15[b] = bands[b] << (kMaxShift - shift);
    if (!started_) Start(values_q15);

    uint32_t bits = 0;
    for (int b = 0; b < kBands; ++b) {
      UpdateMean(means_q15_[b], values_q15[b], kMeanFactor);
      bits |= static_cast<uint32_t>(values_q15[b] > means_q15_[b]) << b;
    }
    return bits;
  }

 private:
  void Start(const std::array<int32_t, kBands>& values_q15) {
    for (int b = 0; b < kBands; ++b) {
      if (values_q15[b] == 0) continue;
      means_q15_[b] = values_q15[b] >> 1;
      started_ = true;
    }
  }

  std::array<int32_t, kBands> means_q15_{};
  bool started_ = false;
};

}  // namespace preproc

using namespace preproc;

struct PreDelayEstimator {
  int history_size() const { return static_cast<int>(far_history.size()); }

  int spectrum_size = 0;
  int first_band = kFirstBandNarrow;
  SpectrumBinarizer far_binarizer;
  SpectrumBinarizer near_binarizer;

  // By position: d is d partitions back.
  std::vector<uint32_t> far_history;
  std::vector<int32_t> far_bit_counts;
  std::vector<int32_t> bit_counts;  ///< How many bits differ from the current near spectrum.
  std::vector<int32_t> mean_bit_counts_q9;
  int open_slots = 0;  ///< The positions below this still wait for their far partition.

  std::vector<uint32_t> near_history;  ///< Delays the near end by the lookahead.

  int32_t minimum_probability_q9 = kAllBitsQ9;     ///< A match better than this is always believed.
  int32_t last_delay_probability_q9 = kAllBitsQ9;  ///< The match behind `last_delay`, fading with age.
  int last_delay = kPreDelayUnknown;
};

namespace {

bool Accepts(const PreDelayEstimator* estimator, const uint16_t* spectrum, int size, int shift) {
  return estimator != nullptr && spectrum != nullptr && size == estimator->spectrum_size && shift >= 0 &&
         shift <= kMaxShift;
}

uint32_t DelayByLookahead(std::vector<uint32_t>& near_history, uint32_t near_bits) {
  std::shift_right(near_history.begin(), near_history.end(), 1);
  near_history.front() = near_bits;
  return near_history.back();
}

void UpdateMeanBitCounts(PreDelayEstimator& e, uint32_t near_bits) {
  const int first = e.open_slots;
  const int end = e.history_size();
  for (int i = first; i < end; ++i) e.bit_counts[i] = CountBits(near_bits ^ e.far_history[i]);
  for (int i = first; i < end; ++i) {
    if (e.far_bit_counts[i] == 0) continue;                    // A silent far end says nothing about the delay.
    const int factor = 13 - ((3 * e.far_bit_counts[i]) >> 4);  // The richer the far spectrum, the more it weighs.
    UpdateMean(e.mean_bit_counts_q9[i], e.bit_counts[i] << kBitCountShift, factor);
  }
}

/// Takes the best position as the delay if it stands out from the rest and matches well enough.
void ChooseDelay(PreDelayEstimator& e) {
  const auto filled = e.mean_bit_counts_q9.begin() + e.open_slots;
  const auto end = e.mean_bit_counts_q9.end();
  int32_t best = kAllBitsQ9;
  int32_t worst = 0;
  for (auto mean = filled; mean != end; ++mean) {
    best = std::min(best, *mean);
    worst = std::max(worst, *mean);
  }

  if (worst - best > kClearValleyQ9) {
    e.minimum_probability_q9 = std::min(e.minimum_probability_q9, std::max(best + kMarginQ9, kLowestThresholdQ9));
  }
  // Just above the worst possible match it loses every comparison already, so it need not grow until it overflows.
  e.last_delay_probability_q9 = std::min(e.last_delay_probability_q9 + 1, kAllBitsQ9 + 1);

  if (worst <= best + kMarginQ9) return;
  if (best < e.minimum_probability_q9 || best < e.last_delay_probability_q9) {
    e.last_delay = static_cast<int>(std::find(filled, end, best) - e.mean_bit_counts_q9.begin());
    e.last_delay_probability_q9 = std::min(e.last_delay_probability_q9, best);
  }
}

}  // namespace

PreDelayEstimator* PreDelay_Create(int spectrum_size, int history, int lookahead) {
  if (spectrum_size < kMinSpectrumSize || history < 0 || lookahead < 0) return nullptr;
  const size_t positions = static_cast<size_t>(history) + static_cast<size_t>(lookahead);
  if (positions <= 1) return nullptr;
  try {
    PreDelayEstimator estimator;
    estimator.spectrum_size = spectrum_size;
    estimator.far_history.resize(positions);
    estimator.far_bit_counts.resize(positions);
    estimator.bit_counts.resize(positions);
    estimator.mean_bit_counts_q9.resize(positions, kInitialBitsQ9);
    estimator.near_history.resize(static_cast<size_t>(lookahead) + 1);
    return new PreDelayEstimator(std::move(estimator));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void PreDelay_Free(PreDelayEstimator* estimator) { delete estimator; }

int PreDelay_Init(PreDelayEstimator* estimator, int32_t rate_hz) {
  if (estimator == nullptr) return -1;
  estimator->first_band = rate_hz < 16000 ? kFirstBandNarrow : kFirstBandWide;
  estimator->far_binarizer = {};
  estimator->near_binarizer = {};
  std::ranges::fill(estimator->far_history, 0);
  std::ranges::fill(estimator->far_bit_counts, 0);
  std::ranges::fill(estimator->mean_bit_counts_q9, kInitialBitsQ9);
  std::ranges::fill(estimator->near_history, 0);
  estimator->open_slots = 0;
  estimator->minimum_probability_q9 = kAllBitsQ9;
  estimator->last_delay_probability_q9 = kAllBitsQ9;
  estimator->last_delay = kPreDelayUnknown;
  return 0;
}

int PreDelay_InsertGap(PreDelayEstimator* estimator, int applied_delay, int waiting_partitions) {
  if (estimator == nullptr) return -1;
  const int open = estimator->open_slots;
  if (applied_delay + waiting_partitions <= open || open == estimator->history_size()) return 0;
  std::shift_right(estimator->far_history.begin() + open, estimator->far_history.end(), 1);
  std::shift_right(estimator->far_bit_counts.begin() + open, estimator->far_bit_counts.end(), 1);
  ++estimator->open_slots;
  return 1;
}

int PreDelay_AddFarSpectrum(PreDelayEstimator* estimator, const uint16_t* spectrum, int size, int shift) {
  if (!Accepts(estimator, spectrum, size, shift) || estimator->open_slots == 0) return -1;
  const uint32_t bits = estimator->far_binarizer.Binarize(spectrum + estimator->first_band, shift);
  const int slot = --estimator->open_slots;
  estimator->far_history[slot] = bits;
  estimator->far_bit_counts[slot] = CountBits(bits);
  return slot > 0 ? 1 : 0;
}

int PreDelay_Process(PreDelayEstimator* estimator, const uint16_t* spectrum, int size, int shift) {
  if (!Accepts(estimator, spectrum, size, shift)) return -1;
  const uint32_t bits = estimator->near_binarizer.Binarize(spectrum + estimator->first_band, shift);
  UpdateMeanBitCounts(*estimator, DelayByLookahead(estimator->near_history, bits));
  ChooseDelay(*estimator);
  return estimator->last_delay;
}

void PreDelay_ShiftDelays(PreDelayEstimator* estimator, int positions) {
  if (estimator == nullptr) return;
  auto& means = estimator->mean_bit_counts_q9;
  if (positions > 0) {
    // The shortest delay has not been measured yet. It starts from the delay next to it: a start from a poor match
    // would hold back for thousands of partitions an echo that comes sooner and sooner, as a fast speaker's does.
    std::shift_right(means.begin(), means.end(), 1);
    means.front() = means[1];
  } else {
    std::shift_left(means.begin(), means.end(), 1);
    means.back() = kInitialBitsQ9;
  }
  if (estimator->last_delay >= 0) {
    estimator->last_delay = std::clamp(estimator->last_delay + positions, 0, estimator->history_size() - 1);
  }
}

int PreDelay_LastDelay(const PreDelayEstimator* estimator) { return estimator != nullptr ? estimator->last_delay : -1; }

}  // namespace vozerididozirar
