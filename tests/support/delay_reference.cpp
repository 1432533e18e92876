/*
 * Estimates by how many blocks the near end lags the far end. Each spectrum becomes 32 bits, one
 * per band, set where the band exceeds its running mean. Far words go into a history, and each
 * near word is compared with all of it, giving a smoothed count of differing bits per delay. The
 * delay with the lowest count is the candidate, which thresholds and, in robust mode, a histogram
 * must accept before it replaces the last estimate. Far blocks should be added before the near
 * block they are to be matched with.
 */
#include "support/delay_reference.h"

#include <algorithm>
#include <bit>

namespace test::reference {
namespace {

// Bands 12 to 43 are exactly 32, one for each bit of the word, so a spectrum needs at least 44
// values.
constexpr int kFirstBand = 12;
constexpr int kLastBand = 43;

/// One side's running mean spectrum, and the bits of the bands above it.
struct MeanSpectrum {
  std::vector<int32_t> fixed;
  std::vector<float> floating;
  bool initialised = false;

  uint32_t Binary(const std::vector<uint16_t>& spectrum, int q) {
    fixed.resize(spectrum.size());
    std::vector<int32_t> v(spectrum.size());
    // Brings every block to Q15 whatever its `q`, which must lie in 0 to 15; the largest input,
    // 65535 << 15, still fits in 31 bits.
    for (size_t i = 0; i < spectrum.size(); ++i) v[i] = static_cast<int32_t>(uint32_t{spectrum[i]} << (15 - q));
    // Blocks that are zero in all these bands leave the mean unseeded. The first other block seeds
    // its nonzero bands at half their value, so their bits come out set: 6400 seeds 3200, the
    // update makes it 3250, and 6400 is above that.
    if (!initialised) {
      for (int i = kFirstBand; i <= kLastBand; ++i) {
        if (v[i] != 0) {
          fixed[i] = v[i] >> 1;
          initialised = true;
        }
      }
    }
    uint32_t bits = 0;
    for (int i = kFirstBand; i <= kLastBand; ++i) {
      if (v[i] >= fixed[i]) {
        fixed[i] += (v[i] - fixed[i]) >> 6;
      } else {
        fixed[i] -= (fixed[i] - v[i]) >> 6;
      }
      if (v[i] > fixed[i]) bits |= 1u << (i - kFirstBand);
    }
    return bits;
  }

  uint32_t Binary(const std::vector<float>& v) {
    floating.resize(v.size());
    if (!initialised) {
      for (int i = kFirstBand; i <= kLastBand; ++i) {
        if (v[i] > 0) {
          floating[i] = v[i] * 0.5f;
          initialised = true;
        }
      }
    }
    uint32_t bits = 0;
    for (int i = kFirstBand; i <= kLastBand; ++i) {
      floating[i] += (v[i] - floating[i]) / 64;
      if (v[i] > floating[i]) bits |= 1u << (i - kFirstBand);
    }
    return bits;
  }
};

// Shifts the size of the difference, not its signed value, so that rises and falls both round
// towards the old mean.
void MeanRule(int32_t& m, int32_t v, int shift) {
  if (v >= m) {
    m += (v - m) >> shift;
  } else {
    m -= (m - v) >> shift;
  }
}

}  // namespace

struct DelayEstimator::State {
  DelaySettings settings;
  MeanSpectrum far_mean, near_mean;
  std::vector<int32_t> far_counts;
  std::vector<uint32_t> far_spectra;
  std::vector<int32_t> mean_mismatch;
  std::vector<uint32_t> near_history;
  int32_t minimum_probability = 16384;
  int32_t last_delay_probability = 16384;
  // Negative until a first estimate is accepted, and the value that Process returns until then.
  int last_delay = -2;
  int last_candidate = -2;
  int compare_delay;
  int candidate_hits = 0;
  std::vector<float> histogram;
  float last_delay_histogram = 0;
  int lookahead;

  void AddFar(uint32_t binary) {
    // Moves every entry one block older and brings the oldest to index 0, where it is overwritten;
    // index i is thus the far block i steps back.
    std::rotate(far_spectra.rbegin(), far_spectra.rbegin() + 1, far_spectra.rend());
    std::rotate(far_counts.rbegin(), far_counts.rbegin() + 1, far_counts.rend());
    far_spectra[0] = binary;
    far_counts[0] = std::popcount(binary);
  }

  int Process(uint32_t b) {
    const int h = settings.history_size;
    if (near_history.size() > 1) {
      std::rotate(near_history.rbegin(), near_history.rbegin() + 1, near_history.rend());
      near_history[0] = b;
      // Compares a near block from `lookahead` blocks ago, so far audio that arrives late can
      // still match. The result includes that shift: with a lookahead of 2, a lag of 0 is reported
      // as 2.
      b = near_history[lookahead];
    }
    for (int i = 0; i < h; ++i) {
      // A far word without bits says nothing about the delay, so its mean stays. Otherwise the
      // mismatch is in units of 512 per bit, up to 16384 for all 32, and fuller words learn
      // faster: 32 bits give a shift of 7, one bit a shift of 13.
      if (far_counts[i] > 0) {
        const int32_t mismatch = std::popcount(b ^ far_spectra[i]);
        MeanRule(mean_mismatch[i], mismatch << 9, 13 - ((3 * far_counts[i]) >> 4));
      }
    }
    int32_t best = 16384, worst = 0;
    int candidate = -1;
    for (int i = 0; i < h; ++i) {
      if (mean_mismatch[i] < best) best = mean_mismatch[i], candidate = i;
      worst = std::max(worst, mean_mismatch[i]);
    }
    const int32_t depth = worst - best;
    // Only ever lowers the bar, and never below 8704, which is 17 differing bits.
    if (minimum_probability > 8704 && depth > 2816) {
      minimum_probability = std::min(minimum_probability, std::max(best + 1024, 8704));
    }
    // Despite the name this is a mismatch, where lower is better. It creeps up with each block, so
    // an old good match does not shut out later ones for ever.
    ++last_delay_probability;
    const bool instant = depth > 1024 && (best < minimum_probability || best < last_delay_probability);
    bool valid = instant;
    if (settings.robust && candidate >= 0) {
      UpdateHistogram(candidate, depth / 16384.0f, best);
      valid = RobustDecision(candidate, instant);
    }
    if (valid) {
      if (candidate != last_delay) {
        last_delay_histogram = std::min(histogram[candidate], 250.0f);
        // Pulls the old delay's bin down to the new one's, so that the old delay does not win
        // straight back.
        if (histogram[candidate] < histogram[compare_delay]) histogram[compare_delay] = histogram[candidate];
      }
      last_delay = candidate;
      last_delay_probability = std::min(last_delay_probability, best);
      compare_delay = candidate;
    }
    return last_delay;
  }

  void UpdateHistogram(int c, float d, int32_t best) {
    candidate_hits = c == last_candidate ? candidate_hits + 1 : 1;
    last_candidate = c;
    histogram[c] = std::min(histogram[c] + d, 3000.0f);
    const int l = last_delay;
    // A candidate below the last delay must repeat 10 times, one above it 1000 times, before the
    // last delay's bins lose the full depth; until then they lose only the gap in mismatch.
    const bool slow = c < l ? candidate_hits < 10 : candidate_hits < 1000;
    const float last_set_decrease = slow ? (mean_mismatch[compare_delay] - best) / 16384.0f : d;
    for (int i = 0; i < settings.history_size; ++i) {
      const bool in_last = l - 2 <= i && i <= l + 1 && i != c;
      const bool in_candidate = c - 2 <= i && i <= c + 1;
      if (in_last) {
        histogram[i] -= last_set_decrease;
      } else if (!in_candidate) {
        histogram[i] -= d;
      }
      histogram[i] = std::max(histogram[i], 0.0f);
    }
  }

  bool HistogramValid(int c) const {
    const int delta = c - last_delay;
    float fraction = 1;
    // Lowers the bar for moves beyond the allowed offset: with an offset of 0, 6 blocks later
    // needs 0.7 of the compared bin. One block earlier needs 0.3, and 15 or more earlier needs all
    // of it.
    if (delta > settings.allowed_offset) {
      fraction = std::max(1 - 0.05f * static_cast<float>(delta - settings.allowed_offset), 0.5f);
    } else if (delta < 0) {
      fraction = std::min(0.25f - 0.05f * static_cast<float>(delta), 1.0f);
    }
    return histogram[c] >= std::max(histogram[compare_delay] * fraction, 1.5f) && candidate_hits > 10;
  }

  bool RobustDecision(int c, bool instant) const {
    const bool by_histogram = HistogramValid(c);
    // The first estimate needs either test and later ones both, unless the histogram alone beats
    // the level stored at the last change, which is capped at 250.
    return (last_delay < 0 && (instant || by_histogram)) || (instant && by_histogram) ||
           (by_histogram && histogram[c] > last_delay_histogram);
  }
};

DelayEstimator::DelayEstimator(const DelaySettings& settings) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.settings = settings;
  s.far_counts.assign(settings.history_size, 0);
  s.far_spectra.assign(settings.history_size, 0);
  s.mean_mismatch.assign(settings.history_size + 1, 10240);
  s.histogram.assign(settings.history_size + 1, 0);
  s.near_history.assign(settings.max_lookahead + 1, 0);
  // Points at the extra last element of the histogram and mismatch lists, which no candidate can
  // reach, so comparisons have a valid index before the first estimate.
  s.compare_delay = settings.history_size;
  s.lookahead = settings.max_lookahead;
}

DelayEstimator::~DelayEstimator() = default;

void DelayEstimator::AddFar(const std::vector<uint16_t>& spectrum, int q) {
  state_->AddFar(state_->far_mean.Binary(spectrum, q));
}
void DelayEstimator::AddFar(const std::vector<float>& spectrum) { state_->AddFar(state_->far_mean.Binary(spectrum)); }
int DelayEstimator::Process(const std::vector<uint16_t>& spectrum, int q) {
  return state_->Process(state_->near_mean.Binary(spectrum, q));
}
int DelayEstimator::Process(const std::vector<float>& spectrum) {
  return state_->Process(state_->near_mean.Binary(spectrum));
}

float DelayEstimator::Quality() const {
  const State& s = *state_;
  if (s.settings.robust) return s.histogram[s.compare_delay] / 3000;
  // The clamp matters because the mismatch can creep past 16384, as it does when nothing has
  // matched.
  return std::max(0.0f, (16384 - s.last_delay_probability) / 16384.0f);
}

}  // namespace test::reference
