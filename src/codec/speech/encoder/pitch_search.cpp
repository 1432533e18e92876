/*
 * Finds the pitch of a frame by narrowing a set of lags at rising sample rates. The input is
 * brought down to 8 kHz and from there to 4 kHz, where coarse correlations name a few lags; those
 * and their neighbours are scored per subframe at 8 kHz and joined into contours. The winner is
 * then refined on the input itself, unless that is already at 8 kHz. Either of the first two
 * stages can end the search with an unvoiced result. What is known of the previous frame arrives
 * in the query, and no state is kept between calls.
 */
#include "codec/speech/encoder/pitch_search.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <span>

#include "codec/speech/common/filters.h"
#include "codec/speech/common/resampler_filters.h"
#include "codec/speech/common/vectors.h"
#include "codec/speech/tables/pitch_contours.h"

namespace varadid::speech {
namespace {

constexpr int kSignalMs = 2 * kFrameMs;
constexpr int kMaxSignalLength = kSignalMs * kMaxRateKhz;

using Signal4Khz = std::array<int16_t, kSignalMs * 4>;
using Signal8Khz = std::array<int16_t, kSignalMs * 8>;

constexpr int kMinLag4Khz = kMinLagMs * 4;
constexpr int kMaxLag4Khz = kMaxLagMs * 4;
constexpr int kMinLag8Khz = kMinLagMs * 8;
constexpr int kMaxLag8Khz = kMaxLagMs * 8;
constexpr int kSubframe8Khz = kSubframeMs * 8;

/// By lag at 8 kHz, with room for what a contour adds.
constexpr int kLagSlots = kMaxLag8Khz + 4;
using LagSet = std::bitset<kLagSlots>;

/// Scales a sum of products so that it cannot overflow.
int SpeechEnc_CorrelationShift(std::span<const int16_t> x, int sum_length) {
  const int32_t peak = SpeechEnc_MaxAbs16(x.data(), Wrap32(x.size()));
  // Adds the bit length of the squared peak, that of the count, and one spare bit. A peak of 32767
  // over 40 samples takes 30 + 6 + 1 = 37 bits and gives a shift of 7, which leaves magnitudes of
  // at most 256. A peak of 1000 takes 20 + 6 + 1 = 27 bits and needs no shift.
  const int bits = 32 - clz(peak * peak) + 17 - SpeechCodec_Clz16(sum_length);
  return std::max(bits - 30, 0);
}

void ScaleForCorrelation(std::span<int16_t> x, int sum_length) {
  const int shift = SpeechEnc_CorrelationShift(x, sum_length);
  for (int16_t& sample : x) sample = Wrap16(sample >> shift);
}

/// Low-passes with two poles, behind `kHistory` zeros for the FIR filter that follows.
template <int kHistory>
std::array<int32_t, kHistory + kMaxSignalLength> ResonateQ8(const int16_t* in, int n, std::array<int16_t, 2> a_q14) {
  std::array<int32_t, kHistory + kMaxSignalLength> out_q8;
  std::fill_n(out_q8.begin(), kHistory, 0);
  // The filter starts from zero at each call, like the history in front of its output, so a result
  // depends on this signal alone.
  FilterState state{};
  SpeechCodec_ResampleAr2(state, &out_q8[kHistory], in, a_q14, n);
  return out_q8;
}

void SpeechEnc_DecimateBy1_5(int16_t* out, const int16_t* in, int n) {
  const auto filtered_q8 = ResonateQ8<4>(in, n, {-2797, -6507});
  const auto fir = [](int32_t a, int32_t b, int32_t c, int32_t d) {
    return sat16(rshr(mulwb(a, 4697) + mulwb(b, 10739) + mulwb(c, 8276) + mulwb(d, 1567), 6));
  };
  // Three inputs give two outputs. The second applies the same four weights in mirrored order to
  // b[1] to b[4], which places it about one and a half input samples after the first.
  for (const int32_t* b = filtered_q8.data(); n >= 3; n -= 3, b += 3) {
    *out++ = fir(b[0], b[1], b[2], b[3]);
    *out++ = fir(b[4], b[3], b[2], b[1]);
  }
}

void SpeechEnc_DecimateBy3(int16_t* out, const int16_t* in, int n) {
  const auto filtered_q8 = ResonateQ8<6>(in, n, {16777, -9792});
  // The six weights are symmetric, so samples that share one are added before the multiplication.
  // Each step uses up three inputs for one output.
  for (const int32_t* b = filtered_q8.data(); n >= 3; n -= 3, b += 3) {
    *out++ = sat16(rshr(mulwb(b[0] + b[5], 890) + mulwb(b[1] + b[4], 1614) + mulwb(b[2] + b[3], 2148), 6));
  }
}

void DecimateBy2(int16_t* out, const int16_t* in, int n) {
  FilterState state{};
  SpeechCodec_ResampleDown2(state, out, in, n);
}

// The rate must be 8, 12, 16 or 24, since no other one fills the result. At 12 kHz the 480 samples
// of 40 ms form 160 groups of three and become 320 samples.
Signal8Khz DownTo8Khz(const int16_t* signal, int rate_khz) {
  Signal8Khz out;
  const int length = kSignalMs * rate_khz;
  if (rate_khz == 8) std::copy_n(signal, out.size(), out.begin());
  if (rate_khz == 12) SpeechEnc_DecimateBy1_5(out.data(), signal, length);
  if (rate_khz == 16) DecimateBy2(out.data(), signal, length);
  if (rate_khz == 24) SpeechEnc_DecimateBy3(out.data(), signal, length);
  return out;
}

Signal4Khz DownTo4Khz(const Signal8Khz& signal) {
  Signal4Khz out;
  DecimateBy2(out.data(), signal.data(), Wrap32(signal.size()));
  // Runs backwards so that each sum still sees its neighbour's old value: 1, 2, 3 becomes 1, 3, 5,
  // where a forward pass would give 1, 3, 6.
  for (size_t i = out.size() - 1; i > 0; --i) out[i] = SaturatingAdd16(out[i], out[i - 1]);
  // The longest sum taken at 4 kHz is the energy of the whole frame, hence this length.
  ScaleForCorrelation(out, kFrameMs * 4);
  return out;
}

/// The energy of the `length` samples at `basis`, from that of the samples one later.
int32_t SlideEnergyBack(int32_t energy, const int16_t* basis, int length) {
  // Here `basis` has already moved back, so basis[length] leaves the window and basis[0] enters
  // it. Each further lag then costs two products in place of a full sum.
  return addSat32(energy - basis[length] * basis[length], basis[0] * basis[0]);
}

using CoarseScores = std::array<int16_t, kMaxLag4Khz - kMinLag4Khz + 1>;

/// For each lag, the correlation over the root of the lagged energy.
CoarseScores ScoreHalfFrame(const int16_t* target) {
  constexpr int kLength = kFrameMs / 2 * 4;
  // Without a floor, a nearly silent stretch of history could win through its tiny energy alone.
  constexpr int32_t kEnergyFloor = kLength * 4000;
  const int16_t* basis = target - kMinLag4Khz;
  int32_t energy = addSat32(SpeechEnc_DotProduct(basis, basis, kLength), kEnergyFloor);
  CoarseScores scores;
  for (int16_t& score : scores) {
    // The target's own energy is left out, as it is the same for each lag and cannot change their
    // order.
    score = sat16(SpeechEnc_DotProduct(target, basis, kLength) / (SpeechEnc_SqrtApprox(energy) + 1));
    energy = SlideEnergyBack(energy, --basis, kLength);
  }
  return scores;
}

/// Stage 1: the lags at 8 kHz that deserve a closer look; none when nothing correlates.
LagSet FindCandidates(const Signal4Khz& signal, const PitchQuery& query) {
  constexpr int kFrameLength = kFrameMs * 4;
  const int16_t* const target = &signal[kFrameLength];
  CoarseScores scores = ScoreHalfFrame(target);
  const CoarseScores later = ScoreHalfFrame(target + kFrameLength / 2);
  for (int i = 0; i < std::ssize(scores); ++i) {
    // Averages the two half frames, then takes off lag / 4096 of the mean: at a lag of 64, a mean
    // of 1000 falls to 984.
    const int32_t mean = (scores[i] + later[i]) >> 1;
    scores[i] = Wrap16(mlawb(mean, mean, -(kMinLag4Khz + i) << 4));  // A slight bias against multiples of the period.
  }

  std::array<int32_t, 8> positions{};
  // Complexity 2 gives 8, which is all that `positions` can hold.
  const int count = 4 + 2 * query.complexity;
  SpeechEnc_TopKDecreasing16(scores, positions.data(), count);
  const int32_t energy = addPosSat32(SpeechEnc_DotProduct(target, target, kFrameLength), 1000);
  // Silence ends here: its best score is 0, while the added 1000 still leaves a limit of 1000 >> 6
  // = 15.
  if (scores[0] * scores[0] < energy >> 6) return {};

  LagSet candidates;
  const int32_t threshold = mulwb(query.candidate_threshold_q16, scores[0]);
  // The scores are in falling order by now, so the first one that fails ends the loop. Lags double
  // on the way to 8 kHz: 30 becomes 60.
  for (int i = 0; i < count && scores[i] > threshold; ++i) candidates.set(2 * (kMinLag4Khz + positions[i]));
  return candidates;
}

/// Adds the lags up to `below` shorter and `above` longer.
LagSet Widen(const LagSet& lags, int below, int above) {
  LagSet wide;
  // A shift moves the whole set at once, and lags pushed past either end drop out. Lag 60 widened
  // by 2 and 3 becomes 58 to 63.
  for (int offset = -below; offset <= above; ++offset) wide |= offset < 0 ? lags >> -offset : lags << offset;
  return wide;
}

/// numerator / denominator in the format `q`, with all the precision that 32 bits allow.
int32_t DivideToQ(int32_t numerator, int32_t denominator, int q) {
  // The numerator takes as much of the scaling as its spare bits allow and the denominator gives
  // up the rest. For 1000 / 4000 in Q15 that is 32768000 / 4001 = 8189, close to 8192. The added
  // one prevents a division by zero and keeps a ratio of up to one below 1 << q. The numerator
  // must not be negative.
  const int shift = std::clamp(clz(numerator) - 1, 0, q);
  return (numerator << shift) / ((denominator >> (q - shift)) + 1);
}

int16_t SquaredCorrelationQ15(const int16_t* target, int32_t target_energy, int lag) {
  const int32_t cross = SpeechEnc_DotProduct(target, target - lag, kSubframe8Khz);
  // Squaring would make a negative correlation look as good as a positive one.
  if (cross <= 0) return 0;
  const int32_t basis_energy = SpeechEnc_DotProduct(target - lag, target - lag, kSubframe8Khz);
  // The correlation cannot exceed the larger energy, nor its square the product of both, so
  // dividing by the larger one first keeps both quotients below one and within 16 bits. A
  // correlation of 1000 with energies of 4000 and 1000 gives 8189, then 2 * 124 = 248, and at last
  // 8118, about 0.25.
  const auto [smaller, larger] = std::minmax(target_energy, basis_energy);
  const int32_t half = mulwb(cross, DivideToQ(cross, larger, 15));
  return Wrap16(DivideToQ(addSat32(half, half), smaller, 15));
}

using SubframeScoresQ15 = PerSubframe<std::array<int16_t, kLagSlots>>;

SubframeScoresQ15 ScoreSubframes(const Signal8Khz& signal, const LagSet& lags) {
  // Lags outside the set stay at zero, so a contour that leads to one gains nothing from that
  // subframe.
  SubframeScoresQ15 scores{};
  for (int k = 0; k < kSubframes; ++k) {
    const int16_t* const target = &signal[(kSubframes + k) * kSubframe8Khz];
    const int32_t energy = SpeechEnc_DotProduct(target, target, kSubframe8Khz);
    for (int lag = kMinLag8Khz - 2; lag <= kMaxLag8Khz + 1; ++lag) {
      if (lags[lag]) scores[k][lag] = SquaredCorrelationQ15(target, energy, lag);
    }
  }
  return scores;
}

// The scale of `score` depends on the stage: a sum of squared correlations in Q15 from
// BestContour, a scaled cross^2 / energy from Refine. The two cannot be compared.
struct Match {
  int lag;
  int contour;
  int32_t score;
};

Match BestContour(const SubframeScoresQ15& scores, int lag, int contours) {
  Match best = {lag, 0, kInt32Min};
  for (int contour = 0; contour < contours; ++contour) {
    int32_t sum = 0;
    for (int k = 0; k < kSubframes; ++k) sum += scores[k][lag + kNarrowbandContourOffsets[k][contour]];
    // Starting from the lowest integer lets contour 0 win even with a sum of zero, and ties stay
    // with the lower contour.
    if (sum > best.score) best = {lag, contour, sum};
  }
  return best;
}

/// What a lag loses for being long, and for being far from the previous one.
int32_t LagPenaltyQ15(int lag, const PitchQuery& query) {
  constexpr int32_t kWeightQ15 = 26216;  // 0.2 for each subframe.
  const int32_t log_q7 = SpeechCodec_Lin2Log(lag);
  // Being logarithmic, this grows by the same amount each time the lag doubles.
  const int32_t for_length = (kWeightQ15 * log_q7) >> 7;
  if (query.previous_lag <= 0) return for_length;

  // The previous lag is at the full rate and is brought to 8 kHz first: 160 at 16 kHz becomes 80.
  const int32_t jump_q7 = log_q7 - SpeechCodec_Lin2Log(query.previous_lag * 8 / query.rate_khz);
  const int32_t squared_q7 = (jump_q7 * jump_q7) >> 7;
  // The last factor levels off below one, so even a huge jump costs less than the weight times the
  // previous correlation. A jump of 128 squares to 128 and costs 128 / 192, two thirds of that.
  return for_length + ((kWeightQ15 * query.previous_correlation_q15) >> 15) * squared_q7 / (squared_q7 + 64);
}

/// Stage 2: the best lag and contour at 8 kHz, scored by the sum of the subframes' squared correlations.
std::optional<Match> PickCandidate(const Signal8Khz& signal, const LagSet& candidates, const PitchQuery& query) {
  const LagSet lags = Widen(candidates, 1, 1);
  // Contours lead to lags around the one being tried, so more lags are scored than are tried.
  const SubframeScoresQ15 scores = ScoreSubframes(signal, Widen(candidates, 2, 3));
  const int contours = query.rate_khz == 8 && query.complexity > 0 ? kNarrowbandContours : 3;
  // Squaring gives Q30; a shift of 15 would return to Q15, and two bits less account for the sum
  // of four subframes. A threshold of 0.5 is 16384 and becomes 32768, or four times 0.25.
  const int32_t threshold = (query.voicing_threshold_q15 * query.voicing_threshold_q15) >> 13;

  std::optional<Match> best;
  int32_t best_biased = kInt32Min;
  for (int lag = kMinLag8Khz; lag <= kMaxLag8Khz; ++lag) {
    if (!lags[lag]) continue;
    const Match match = BestContour(scores, lag, contours);
    const int32_t biased = match.score - LagPenaltyQ15(lag, query);
    // The penalty only ranks the lags, while voicing is judged on the plain score. On equal rank
    // the shorter lag stays, as it came first.
    if (biased <= best_biased || match.score <= threshold) continue;
    best = match;
    best_biased = biased;
  }
  return best;
}

constexpr int kFineLags = 5;

struct ContourRange {
  int first;
  int count;
};

// Indexed by the query's complexity, which must be 0 to 2. Complexity 0 tries contours 9 to 24,
// complexity 1 tries 5 to 28, and complexity 2 the whole table.
constexpr ContourRange kContoursByComplexity[] = {{9, 16}, {5, 24}, {0, kContours}};

/// A value for each lag that the fine search can give a subframe.
struct LagWindow {
  LagWindow(int subframe, int start_lag, ContourRange contours) {
    const auto offsets = std::span(kContourOffsets[subframe]).subspan(contours.first, contours.count);
    const auto [lowest, highest] = std::ranges::minmax(offsets);
    // With a start of 100 and offsets from -2 to 3, the window opens at 98 and holds 3 + 2 + 5 =
    // 10 lags. The last is 107, which is the fifth fine lag, 104, plus 3.
    first = start_lag + lowest;
    count = highest - lowest + kFineLags;
  }

  int first;
  int count;
};

using LagValues = std::array<int32_t, 22>;  // The widest window: offsets from -9 to 8 on five lags.

LagValues SpeechEnc_Stage3Correlations(const int16_t* target, int length, LagWindow window) {
  LagValues values{};
  // Slot i stands for lag first + i here and in SpeechEnc_Stage3Energies, so one index serves both
  // tables.
  for (int i = 0; i < window.count; ++i) values[i] = SpeechEnc_DotProduct(target, target - window.first - i, length);
  return values;
}

LagValues SpeechEnc_Stage3Energies(const int16_t* target, int length, LagWindow window) {
  const int16_t* basis = target - window.first;
  LagValues values = {SpeechEnc_DotProduct(basis, basis, length)};
  for (int i = 1; i < window.count; ++i) values[i] = SlideEnergyBack(values[i - 1], --basis, length);
  return values;
}

/// cross^2 / energy, a little less for a steep contour.
int32_t FineScore(int32_t cross, int32_t energy, int contour, int32_t steepness_bias_q20) {
  if (cross <= 0) return 0;
  // The ratio can exceed one when the target is louder than its history; Q13 leaves room for
  // almost 4 in 16 bits. The shift by 3 makes up for the difference between 13 and the 16 bits
  // that mulwb drops.
  const int32_t score = SaturatingShiftLeft32(mulwb(cross, sat16(DivideToQ(cross, energy, 13))), 3);
  const int steepness = contour - kContours / 2;
  // The loss grows with the square of the distance from the middle contour. With a bias of 524,
  // ten contours away loses 52400 >> 5 = 1637 of 32767, about 5 percent.
  return mulwb(score, kInt16Max - ((steepness_bias_q20 * steepness * steepness) >> 5)) << 1;
}

/// Stage 3: the best lag and contour at the full rate, within two samples of the winner at 8 kHz.
Match Refine(const int16_t* signal, int lag_8khz, const PitchQuery& query) {
  const int subframe_length = kSubframeMs * query.rate_khz;
  std::array<int16_t, kMaxSignalLength> scaled;
  std::copy_n(signal, kSignalMs * query.rate_khz, scaled.begin());
  ScaleForCorrelation(std::span(scaled).first(kSignalMs * query.rate_khz), subframe_length);

  const int max_lag = kMaxLagMs * query.rate_khz;
  const int centre = lag_8khz * query.rate_khz / 8;
  // Raising the start to the minimum lag can only shorten the loop below, so its lags still fit
  // the kFineLags that LagWindow allows for.
  const int start = std::max(centre - kFineLags / 2, kMinLagMs * query.rate_khz);
  const ContourRange contours = kContoursByComplexity[query.complexity];

  PerSubframe<int> first_lags;
  PerSubframe<LagValues> crosses;
  PerSubframe<LagValues> energies;
  for (int k = 0; k < kSubframes; ++k) {
    const int16_t* const target = &scaled[(kSubframes + k) * subframe_length];
    const LagWindow window(k, start, contours);
    first_lags[k] = window.first;
    crosses[k] = SpeechEnc_Stage3Correlations(target, subframe_length, window);
    energies[k] = SpeechEnc_Stage3Energies(target, subframe_length, window);
  }

  constexpr int32_t kSteepnessBiasQ20 = 52429;  // 0.05
  Match best = {centre, 0, kInt32Min};
  for (int lag = start; lag <= std::min(centre + kFineLags / 2, max_lag); ++lag) {
    for (int contour = contours.first; contour < contours.first + contours.count; ++contour) {
      int32_t cross = 0;
      int32_t energy = 0;
      for (int k = 0; k < kSubframes; ++k) {
        const int slot = lag + kContourOffsets[k][contour] - first_lags[k];
        // A quarter of each of the four terms keeps the sums within 32 bits. Both sums shrink
        // alike, so their ratio holds.
        cross += crosses[k][slot] >> 2;
        energy += energies[k][slot] >> 2;
      }
      const int32_t score = FineScore(cross, energy, contour, kSteepnessBiasQ20 / centre);
      // `lag` is the base that the contour's offsets are added to, and the limit is checked on the
      // first subframe's resulting lag.
      if (score > best.score && lag + kContourOffsets[0][contour] <= max_lag) best = {lag, contour, score};
    }
  }
  return best;
}

}  // namespace

std::optional<Pitch> SpeechEnc_PitchSearchCore(const int16_t* signal, const PitchQuery& query) {
  Signal8Khz narrowband = DownTo8Khz(signal, query.rate_khz);
  const LagSet candidates = FindCandidates(DownTo4Khz(narrowband), query);
  if (candidates.none()) return std::nullopt;

  // Comes after the 4 kHz copy is made, so that the copy is taken from samples at full precision.
  ScaleForCorrelation(narrowband, kSubframe8Khz);
  const std::optional<Match> winner = PickCandidate(narrowband, candidates, query);
  if (!winner) return std::nullopt;

  const Match match = query.rate_khz == 8 ? *winner : Refine(signal, winner->lag, query);
  // The correlation comes from the 8 kHz winner even after refinement. Its score sums four squares
  // in Q15, so << 13 yields their mean in Q30 and the root is in Q15: 32768 gives 2^28 and then
  // 16384, or 0.5. The contour belongs to the narrowband table at 8 kHz and to kContourOffsets at
  // other rates.
  return Pitch{match.lag - kMinLagMs * query.rate_khz, match.contour, SpeechEnc_SqrtApprox(winner->score << 13)};
}

}  // namespace varadid::speech
