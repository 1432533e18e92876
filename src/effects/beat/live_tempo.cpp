// The live mode of TempoEstimator, which says at once whether a value is a beat.

#include <algorithm>
#include <cmath>

#include "effects/beat/tempo_estimator.h"

namespace varadid {
namespace {

constexpr double kShortestPeriod = 4;

// How many values ahead the next beat is tried, ever more coarsely.
constexpr int32_t kLaterOffsets[] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16,
                                     18, 20, 22, 24, 28, 32, 36, 40, 44, 48, 52};

}  // namespace

bool TempoEstimator::HasUsableStep() const {
  return step_size_ > 0 && StartPeriod() >= 1 && StartPeriod() < kRing / 2.0;
}

void TempoEstimator::resetOnline() {
  constexpr double kNominalStep = 512;
  live_ = {};
  live_.weighting = TempoWeighting(sample_rate_hz_ * 60 / kNominalStep / kStartTempoBpm, /*constrain=*/false);
  live_.periods.fill(StartPeriod());
  live_.values_since_beat = -1;
  live_.decaying_maximum = 61318179.5;  // About the onset of a full-scale beat.
}

void TempoEstimator::pushValue(double value, int32_t& beat) {
  live_.onsets[live_.position] = value;
  if (live_.position % kColumnValues == kColumnValues - 1) AddColumn();

  const double period = live_.periods[InRing(live_.position + 1 - kColumnValues) / kColumnValues];
  scoreStep(live_.position, period);
  if (live_.position == kRing - 1) live_.wrapped = true;
  live_.decaying_maximum *= 0.999;
  beat = IsBeat(period) ? 1 : 0;
  live_.position = InRing(live_.position + 1);
}

void TempoEstimator::AddColumn() {
  const int32_t end = live_.position + 1;
  std::vector<double> recent;
  for (int32_t at = live_.wrapped ? end - kCombValues : std::max(0, end - kCombValues); at < end; ++at) {
    recent.push_back(live_.onsets[InRing(at)]);
  }
  const int32_t column = live_.position / kColumnValues;
  const PathColumn* previous = live_.wrapped || column > 0 ? &live_.path[(column + kColumns - 1) % kColumns] : nullptr;
  live_.path[column] = ExtendPath(previous, computeCombFilter(std::move(recent), live_.weighting), live_.weighting);

  // The new column may show that earlier ones had another period; what was scored with those is scored again.
  for (int32_t at = Backtrack(column); at != live_.position; at = InRing(at + 1)) {
    scoreStep(at, live_.periods[at / kColumnValues]);
  }
}

// Takes the periods from the best path. Returns the earliest position at which one changed, else the current one.
int32_t TempoEstimator::Backtrack(int32_t newest_column) {
  int32_t changed_from = live_.position;
  int32_t best = bt_MaxIndex(live_.path[newest_column].scores);
  for (int32_t age = 0; age < (live_.wrapped ? kColumns : newest_column + 1); ++age) {
    const int32_t column = (newest_column + kColumns - age) % kColumns;
    const double period = std::max<double>(kShortestPeriod, best);
    if (std::abs(period - live_.periods[column]) > 1) changed_from = column * kColumnValues;
    live_.periods[column] = period;
    best = live_.path[column].links[best];
  }
  return changed_from;
}

void TempoEstimator::scoreStep(int32_t position, double period) {
  // The beat before lies between two periods and half a period back.
  period = std::max(period, kShortestPeriod);
  const int32_t first = position - static_cast<int32_t>(2 * period);
  const int32_t last = position - static_cast<int32_t>(bt_Round(period / 2));
  // The ring has overwritten what lay that far behind its oldest positions.
  if (live_.wrapped && InRing(live_.position - first) < position - first) return;

  const int32_t start = live_.wrapped ? first : std::max(first, 0);
  int32_t link = last < start ? -1 : InRing(start);
  double best = 0;
  for (int32_t at = start; at <= last; ++at) {
    const double distance = bt_Round(2 * period) - (at - first);
    const double candidate = live_.scores[InRing(at)] * PeriodWeight(distance, period, period_weight_scale_);
    if (candidate > best) {
      best = candidate;
      link = InRing(at);
    }
  }
  live_.scores[position] = kAlpha * best + (1 - kAlpha) * live_.onsets[position];
  live_.back_links[position] = link;
}

// Of equal scores the latest wins.
int32_t TempoEstimator::BestRecentPosition(int32_t count) const {
  int32_t best = live_.position;
  for (int32_t age = 1; age < count; ++age) {
    const int32_t at = InRing(live_.position - age);
    if (live_.scores[at] > live_.scores[best]) best = at;
  }
  return best;
}

bool TempoEstimator::IsBeat(double period) {
  const auto whole_period = static_cast<int32_t>(period);
  if (!live_.wrapped && live_.position + 1 < whole_period) return false;
  const int32_t best_position = BestRecentPosition(whole_period);
  if (live_.back_links[best_position] == -1) return false;

  int32_t& since_beat = live_.values_since_beat;
  if (since_beat > 3 * period) since_beat = -1;
  if (since_beat >= 0) ++since_beat;
  const bool beat = since_beat < 0 ? best_position == live_.position : NoLaterBeatIsBetter(best_position, period);
  if (beat) since_beat = 0;
  return beat;
}

/// Whether `b` lies less than half the ring before `a`, or exactly half across its end.
bool TempoEstimator::bt_RingBefore(int32_t a, int32_t b) { return b < a ? a - b < kRing / 2 : b >= a + kRing / 2; }

// A beat must follow both the last one reported and the best-scored one, which is `best_position` unless that is so
// new that it stands for the coming beat itself.
bool TempoEstimator::NoLaterBeatIsBetter(int32_t best_position, double period) {
  const int32_t now = live_.position;
  const int32_t reported = InRing(now - live_.values_since_beat);
  const int32_t linked = live_.back_links[best_position];
  const int32_t midpoint = InRing(linked + InRing(best_position - linked) / 2);
  const int32_t scored = bt_RingBefore(midpoint, reported) ? linked : best_position;
  live_.decaying_maximum = std::max({live_.decaying_maximum, live_.onsets[scored], live_.onsets[reported]});

  const auto score_at = [&](int32_t offset, double onset) {
    const auto after = [&](int32_t earlier_beat, double distance) {
      const double weight = PeriodWeight(distance, period, period_weight_scale_);
      return (1 - kAlpha) * onset + kAlpha * weight * live_.scores[earlier_beat];
    };
    return after(reported, live_.values_since_beat + offset) *
           after(scored, std::max<double>(0.01, InRing(now - scored) + offset));
  };
  const double score_now = score_at(0, live_.onsets[now]);
  return std::none_of(std::begin(kLaterOffsets), std::end(kLaterOffsets), [&](int32_t offset) {
    return score_at(offset, live_.decaying_maximum * history_weight_) > score_now;
  });
}

}  // namespace varadid
