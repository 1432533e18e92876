#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/beat/beat_math.h"

namespace varadid {

/// Finds the beat period and the beats in a sequence of onset values, either live or for a whole signal.
///
/// Every 128 values a comb filter over their auto-correlation rates each period, and a best path through these ratings
/// gives a tempo that changes smoothly. Each position is then scored by its own onset value and by the best score
/// about one period earlier; the beats are a chain of high scores. Positions and periods count values.
class TempoEstimator {
 public:
  TempoEstimator(float sample_rate_hz, uint32_t step_size) : sample_rate_hz_(sample_rate_hz), step_size_(step_size) {}

  /// Whether the live mode can count in steps of this size.
  bool HasUsableStep() const;

  /// How closely a beat must keep the period, and how loud an onset still to come is taken to be.
  void set_period_weight_scale(double scale) { period_weight_scale_ = scale; }
  void set_history_weight(double weight) { history_weight_ = weight; }

  /// Starts the live mode, which needs a usable step.
  void resetOnline();
  /// Sets `beat` to 1 when a beat falls on this value, else to 0.
  void pushValue(double value, int32_t& beat);

  /// Fills `periods`, as long as `onsets`, and appends the tempo of each in BPM. Needs 641 values, else does nothing.
  void findBeatPeriod(Doubles onsets, std::vector<double>& periods, std::vector<double>& tempi, double input_tempo,
                      bool constrain) const;
  /// Appends the positions of the beats. `alpha` is the weight of the earlier beats against the onset itself.
  static void findBeats(Doubles onsets, Doubles periods, std::vector<double>& beats, double alpha,
                        double period_weight_scale);

  /// A low-pass without delay.
  static void smoothDetection(std::span<double> onsets);

 private:
  static constexpr int32_t kPeriods = 128;
  static constexpr int32_t kColumnValues = 128;  // A column is one rating of the periods.
  static constexpr int32_t kCombValues = 512;
  static constexpr int32_t kColumns = 8;
  static constexpr int32_t kRing = kColumns * kColumnValues;
  static constexpr double kStartTempoBpm = 120;
  static constexpr double kAlpha = 0.9;

  using PerPeriod = std::array<double, kPeriods>;

  /// For each period: the score of the best path that ends in it, and the period of that path one column earlier.
  struct PathColumn {
    PerPeriod scores;
    std::array<int32_t, kPeriods> links;
  };

  // Both modes.
  static PerPeriod TempoWeighting(double centre, bool constrain);
  static PerPeriod computeCombFilter(std::vector<double> onsets, const PerPeriod& weighting);
  static PathColumn ExtendPath(const PathColumn* previous, const PerPeriod& comb, const PerPeriod& weighting);
  static double PeriodWeight(double distance, double period, double scale);

  // Offline.
  void decodePath(const std::vector<PerPeriod>& combs, const PerPeriod& weighting, std::vector<double>& periods,
                  std::vector<double>& tempi) const;

  // Live.
  static constexpr int32_t InRing(int32_t position) { return position & (kRing - 1); }
  static bool bt_RingBefore(int32_t a, int32_t b);
  double StartPeriod() const { return sample_rate_hz_ / static_cast<float>(step_size_) / (kStartTempoBpm / 60); }
  void AddColumn();
  int32_t Backtrack(int32_t newest_column);
  void scoreStep(int32_t position, double period);
  int32_t BestRecentPosition(int32_t count) const;
  bool IsBeat(double period);
  bool NoLaterBeatIsBetter(int32_t best_position, double period);

  const float sample_rate_hz_;
  const uint32_t step_size_;
  double period_weight_scale_ = 3;
  double history_weight_ = 0.6;

  /// The rings are aligned: column q covers the positions from 128 q on.
  struct LiveState {
    PerPeriod weighting;
    std::array<double, kRing> onsets;
    std::array<double, kRing> scores;
    std::array<int32_t, kRing> back_links;  // The position of the beat before, or -1.
    std::array<PathColumn, kColumns> path;
    std::array<double, kColumns> periods;
    int32_t position;           // Of the current value.
    bool wrapped;               // Whether an earlier value has been at this position.
    int32_t values_since_beat;  // -1 without a recent beat.
    double decaying_maximum;
  } live_{};
};

}  // namespace varadid
