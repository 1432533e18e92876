#pragma once

#include <cstdint>
#include <vector>

#include "signal/delay_estimator.h"

namespace vozerididozirar {

/// Moves a running mean 1 / 2^shift of the way to `value`, rounding towards the old mean.
constexpr void UpdateMean(int32_t& mean, int32_t value, int shift) {
  mean += value >= mean ? (value - mean) >> shift : -((mean - value) >> shift);
}

/// The binary spectra of the far end, indexed by their age in blocks.
class DelaySpectrumHistory {
 public:
  struct Entry {
    uint32_t spectrum = 0;
    int32_t bit_count = 0;
  };

  int size() const { return static_cast<int>(entries_.size()); }
  const Entry& operator[](int age) const { return entries_[age]; }

  /// New entries are silent. Throws what std::vector does, though never when shrinking.
  void Resize(int size) { entries_.resize(size); }
  void Clear();
  void Add(uint32_t spectrum);

  /// Makes every entry `blocks` older, or newer when negative.
  void Age(int blocks);

 private:
  std::vector<Entry> entries_;
};

/// Compares near-end binary spectra with a far history, and decides which delay fits. A mismatch is a number of
/// differing bits, so the lower the "probability" values are, the better.
class DelayMatcher {
 public:
  DelayMatcher(const DelaySpectrumHistory* far_history, int max_lookahead);

  void Reset();

  /// Throws what std::vector does, though never when shrinking.
  void Resize(int history_size);

  /// The estimate after this block, or kDelayEstimatorError when the far history has another size.
  int Process(uint32_t near_spectrum);

  float Quality() const;
  int last_delay() const { return last_delay_; }
  int history_size() const { return history_size_; }
  bool MatchesFarHistory() const { return history_size_ == far_history_->size(); }

  int max_lookahead() const { return static_cast<int>(near_history_.size()) - 1; }
  int lookahead() const { return lookahead_; }
  void set_lookahead(int blocks) { lookahead_ = blocks; }
  bool robust_validation() const { return robust_validation_; }
  void set_robust_validation(bool enable) { robust_validation_ = enable; }
  int allowed_offset() const { return allowed_offset_; }
  void set_allowed_offset(int blocks) { allowed_offset_ = blocks; }

 private:
  static constexpr int32_t kMaxMismatchQ9 = 32 << 9;

  /// The lowest point of the mean mismatch over all delays.
  struct Valley {
    int delay;  ///< -1 when every delay mismatches completely.
    int32_t level_q9;
    int32_t depth_q9;
  };

  uint32_t HoldBack(uint32_t near_spectrum);
  void UpdateMeanMismatch(uint32_t near_spectrum);
  Valley FindValley() const;
  bool UpdateInstantCheck(const Valley& valley);
  void UpdateHistogram(const Valley& valley);
  bool HistogramSupports(int candidate) const;
  bool IsRobust(int candidate, bool instantly_valid) const;
  void Adopt(const Valley& valley);
  void ForgetEstimate();

  const DelaySpectrumHistory* far_history_;
  std::vector<uint32_t> near_history_;  // Newest first.
  int lookahead_;
  bool robust_validation_ = false;
  int allowed_offset_ = 0;

  // Per delay, with one more entry that stays at its start value: the reference while there is no estimate.
  int history_size_ = 0;
  std::vector<int32_t> mean_mismatch_q9_;
  std::vector<float> histogram_;

  int32_t minimum_probability_q9_ = kMaxMismatchQ9;     // A valley below this is always believed.
  int32_t last_delay_probability_q9_ = kMaxMismatchQ9;  // Creeps up, so that an old estimate can be displaced.
  int last_delay_ = kDelayEstimatorNoEstimate;
  int compare_delay_ = 0;
  float last_delay_histogram_ = 0;
  int last_candidate_ = kDelayEstimatorNoEstimate;
  int32_t candidate_hits_ = 0;
};

}  // namespace vozerididozirar
