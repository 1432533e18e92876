#include "signal/delay_estimator.h"

#include <algorithm>
#include <array>
#include <exception>

#include "signal/delay_matcher.h"
#include "signal/fixed_point.h"

namespace vozerididozirar {
namespace {

constexpr int kFirstBand = 12;
constexpr int kBands = 32;
constexpr int kMinHistorySize = 2;
constexpr int kMaxQ = 15;

/// Reduces magnitude spectra to one bit per band, set where the band lies above its running mean.
class SpectrumBinariser {
 public:
  uint32_t Binarise(const uint16_t* spectrum, int q) {
    std::array<int32_t, kBands> bands_q15;
    const int shift = SaturatingSub32(kMaxQ, q);
    for (int i = 0; i < kBands; ++i) bands_q15[i] = SaturatingShiftLeft32(spectrum[kFirstBand + i], shift);
    return Compare(bands_q15.data(), means_q15_);
  }

  uint32_t Binarise(const float* spectrum) { return Compare(spectrum + kFirstBand, means_); }

 private:
  static constexpr int kMeanShift = 6;

  static void Follow(int32_t& mean, int32_t value) { UpdateMean(mean, value, kMeanShift); }
  static void Follow(float& mean, float value) { mean += (value - mean) / (1 << kMeanShift); }

  template <typename T>
  uint32_t Compare(const T* bands, std::array<T, kBands>& means) {
    // The first sound starts the means at half its level, which saves most of their rise.
    const bool starting = !started_;
    uint32_t bits = 0;
    for (int i = 0; i < kBands; ++i) {
      if (starting && bands[i] > 0) {
        means[i] = bands[i] / 2;
        started_ = true;
      }
      Follow(means[i], bands[i]);
      bits |= uint32_t{bands[i] > means[i]} << i;
    }
    return bits;
  }

  std::array<int32_t, kBands> means_q15_{};
  std::array<float, kBands> means_{};
  bool started_ = false;
};

/// False when `allocate` runs out of memory.
template <typename Allocate>
bool TryAllocate(Allocate allocate) {
  try {
    allocate();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

template <typename End>
bool Accepts(const End* end, const void* spectrum, int size) {
  return end != nullptr && spectrum != nullptr && size == end->spectrum_size;
}

}  // namespace

struct DelayEstimatorFarInstance {
  int spectrum_size = 0;
  SpectrumBinariser binariser;
  DelaySpectrumHistory history;
};

struct DelayEstimatorInstance {
  int spectrum_size;
  SpectrumBinariser binariser;
  DelaySpectrumHistory* far_history;
  DelayMatcher matcher;
};

DelayEstimatorFarInstance* DelayEstimator_CreateFar(int spectrum_size, int history_size) {
  if (spectrum_size < kFirstBand + kBands || history_size < kMinHistorySize) return nullptr;
  ScopedDelayEstimatorFar far_end;
  const bool made = TryAllocate([&] {
    far_end.reset(new DelayEstimatorFarInstance{spectrum_size, {}, {}});
    far_end->history.Resize(history_size);
  });
  return made ? far_end.release() : nullptr;
}

void DelayEstimator_FreeFar(DelayEstimatorFarInstance* far_end) { delete far_end; }

int DelayEstimator_InitFar(DelayEstimatorFarInstance* far_end) {
  if (far_end == nullptr) return -1;
  far_end->binariser = {};
  far_end->history.Clear();
  return 0;
}

void DelayEstimator_SoftResetFar(DelayEstimatorFarInstance* far_end, int shift) { far_end->history.Age(shift); }

int DelayEstimator_AddFarSpectrumFix(DelayEstimatorFarInstance* far_end, const uint16_t* spectrum, int size, int q) {
  if (!Accepts(far_end, spectrum, size) || q > kMaxQ) return -1;
  far_end->history.Add(far_end->binariser.Binarise(spectrum, q));
  return 0;
}

int DelayEstimator_AddFarSpectrumFloat(DelayEstimatorFarInstance* far_end, const float* spectrum, int size) {
  if (!Accepts(far_end, spectrum, size)) return -1;
  far_end->history.Add(far_end->binariser.Binarise(spectrum));
  return 0;
}

DelayEstimatorInstance* DelayEstimator_Create(DelayEstimatorFarInstance* far_end, int max_lookahead) {
  if (far_end == nullptr || max_lookahead < 0) return nullptr;
  DelayEstimatorInstance* estimator = nullptr;
  TryAllocate([&] {
    DelaySpectrumHistory* const history = &far_end->history;
    estimator = new DelayEstimatorInstance{far_end->spectrum_size, {}, history, DelayMatcher(history, max_lookahead)};
  });
  return estimator;
}

void DelayEstimator_Free(DelayEstimatorInstance* estimator) { delete estimator; }

int DelayEstimator_Init(DelayEstimatorInstance* estimator) {
  if (estimator == nullptr) return -1;
  estimator->binariser = {};
  estimator->matcher.Reset();
  return 0;
}

int DelayEstimator_SoftReset(DelayEstimatorInstance* estimator, int shift) {
  DelayMatcher& matcher = estimator->matcher;
  shift = std::clamp(shift, matcher.lookahead() - matcher.max_lookahead(), matcher.lookahead());
  matcher.set_lookahead(matcher.lookahead() - shift);
  return shift;
}

int DelayEstimator_ProcessFix(DelayEstimatorInstance* estimator, const uint16_t* spectrum, int size, int q) {
  if (!Accepts(estimator, spectrum, size) || q > kMaxQ) return -1;
  return estimator->matcher.Process(estimator->binariser.Binarise(spectrum, q));
}

int DelayEstimator_ProcessFloat(DelayEstimatorInstance* estimator, const float* spectrum, int size) {
  if (!Accepts(estimator, spectrum, size)) return -1;
  return estimator->matcher.Process(estimator->binariser.Binarise(spectrum));
}

int DelayEstimator_LastDelay(const DelayEstimatorInstance* estimator) {
  return estimator == nullptr ? -1 : estimator->matcher.last_delay();
}

float DelayEstimator_LastDelayQuality(const DelayEstimatorInstance* estimator) { return estimator->matcher.Quality(); }

int DelayEstimator_EnableRobustValidation(DelayEstimatorInstance* estimator, int enable) {
  if (estimator == nullptr || (enable != 0 && enable != 1)) return -1;
  estimator->matcher.set_robust_validation(enable == 1);
  return 0;
}

int DelayEstimator_IsRobustValidationEnabled(const DelayEstimatorInstance* estimator) {
  return estimator == nullptr ? -1 : static_cast<int>(estimator->matcher.robust_validation());
}

int DelayEstimator_SetAllowedOffset(DelayEstimatorInstance* estimator, int offset) {
  if (estimator == nullptr || offset < 0) return -1;
  estimator->matcher.set_allowed_offset(offset);
  return 0;
}

int DelayEstimator_GetAllowedOffset(const DelayEstimatorInstance* estimator) {
  return estimator == nullptr ? -1 : estimator->matcher.allowed_offset();
}

int DelayEstimator_SetHistorySize(DelayEstimatorInstance* estimator, int size) {
  if (estimator == nullptr || size < kMinHistorySize) return -1;
  const auto resize = [estimator](int blocks) {
    estimator->far_history->Resize(blocks);
    estimator->matcher.Resize(blocks);
  };
  if (!TryAllocate([&] { resize(size); })) resize(0);
  return estimator->matcher.history_size();
}

int DelayEstimator_GetHistorySize(const DelayEstimatorInstance* estimator) {
  return estimator != nullptr && estimator->matcher.MatchesFarHistory() ? estimator->matcher.history_size() : -1;
}

int DelayEstimator_SetLookahead(DelayEstimatorInstance* estimator, int lookahead) {
  if (lookahead < 0 || lookahead > estimator->matcher.max_lookahead()) return -1;
  estimator->matcher.set_lookahead(lookahead);
  return lookahead;
}

int DelayEstimator_GetLookahead(const DelayEstimatorInstance* estimator) { return estimator->matcher.lookahead(); }

}  // namespace vozerididozirar
