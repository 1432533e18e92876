/*
 * Models fixed-point noise suppression on overlapping windowed blocks, with every quantity
 * carrying an explicit power-of-two scale. For a block that is not all zero, `Process` normalises
 * and transforms the lowest band, estimates the noise per bin, turns signal features into a
 * non-speech probability, refines the noise with it, derives a gain per bin and overlap-adds the
 * result. The steps communicate through one `State` and their order matters: `noise` first holds
 * the quantile estimate used for the signal-to-noise ratios, then `UpdateNoise` overwrites it for
 * `ComputeGains`. The first 50 non-zero blocks blend in a simple spectral model, and several other
 * choices wait until block 200. Up to two higher bands are only delayed and scaled by one gain
 * derived from the lowest band.
 */
#include "noise_suppressor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "fixed_point_notation.h"
#include "signal/siglib_fft.h"
#include "signal/siglib_math.h"
#include "signal/siglib_vector.h"

namespace reference {
namespace {

using vozerididozirar::RealFftPlan;

// Bins 0 to 128 of the 256-point transform; the 128-point one uses the first 65.
constexpr int kMaxBins = 129;
// Ceiling of the Q11 ratios. Weighted by 2007 and 41, which add up to 2048, two capped ratios
// still sum to less than 2^31.
constexpr uint32_t kSatMax = 0xFFFFF;

// Second gain table C: 64 values, then 8192.
constexpr int kTableC[64] = {7184, 7184, 7184, 7229, 7270, 7306, 7339, 7369, 7397, 7424, 7448, 7472, 7495,
                             7517, 7537, 7558, 7577, 7596, 7614, 7632, 7650, 7667, 7683, 7699, 7715, 7731,
                             7746, 7761, 7775, 7790, 7804, 7818, 7832, 7845, 7858, 7871, 7884, 7897, 7910,
                             7922, 7934, 7946, 7958, 7970, 7982, 7993, 8004, 8016, 8027, 8038, 8049, 8060,
                             8070, 8081, 8091, 8102, 8112, 8122, 8132, 8143, 8152, 8162, 8172, 8182};

// First gain table, entries 65 to 256 (the ones below are 8192).
constexpr int kFirstTableFrom65[192] = {
    8233,  8274,  8315,  8355,  8396,  8436,  8475,  8515,  8554,  8592,  8631,  8669,  8707,  8745,  8783,  8820,
    8857,  8894,  8931,  8967,  9003,  9039,  9075,  9111,  9146,  9181,  9216,  9251,  9286,  9320,  9354,  9388,
    9422,  9456,  9489,  9523,  9556,  9589,  9622,  9655,  9687,  9719,  9752,  9784,  9816,  9848,  9879,  9911,
    9942,  9973,  10004, 10035, 10066, 10097, 10128, 10158, 10188, 10218, 10249, 10279, 10308, 10338, 10368, 10397,
    10426, 10456, 10485, 10514, 10543, 10572, 10600, 10629, 10657, 10686, 10714, 10742, 10770, 10798, 10826, 10854,
    10882, 10847, 10810, 10774, 10737, 10701, 10666, 10631, 10596, 10562, 10527, 10494, 10460, 10427, 10394, 10362,
    10329, 10297, 10266, 10235, 10203, 10173, 10142, 10112, 10082, 10052, 10023, 9994,  9965,  9936,  9908,  9879,
    9851,  9824,  9796,  9769,  9742,  9715,  9689,  9662,  9636,  9610,  9584,  9559,  9534,  9508,  9484,  9459,
    9434,  9410,  9386,  9362,  9338,  9314,  9291,  9268,  9245,  9222,  9199,  9176,  9154,  9132,  9110,  9088,
    9066,  9044,  9023,  9002,  8980,  8959,  8939,  8918,  8897,  8877,  8857,  8836,  8816,  8796,  8777,  8757,
    8738,  8718,  8699,  8680,  8661,  8642,  8623,  8605,  8586,  8568,  8550,  8532,  8514,  8496,  8478,  8460,
    8443,  8425,  8408,  8391,  8373,  8356,  8339,  8323,  8306,  8289,  8273,  8256,  8240,  8224,  8208,  8192};

// Natural logarithm of 2^i in Q8, for example 256 * ln 2 = 177.
constexpr int kLogTable[9] = {0, 177, 355, 532, 710, 887, 1065, 1242, 1420};
// Climbs towards 8192, half of one in Q14. The 17th entry lets interpolation in the last segment,
// 15, read its upper neighbour.
constexpr int kIndicator[17] = {0,    2017, 3809, 5227, 6258, 6963, 7424, 7718, 7901,
                                8014, 8084, 8126, 8152, 8168, 8177, 8183, 8187};

// Entry 0 stands for ratio 65, so the ratio must not exceed 256; `Synthesise` clamps it to that.
int FirstTable(int ratio) { return ratio <= 64 ? 8192 : kFirstTableFrom65[ratio - 65]; }

/// Table A (policy 1), B (2) or C (3).
int SecondTable(int policy, int ratio) {
  // The flat part equals `kTableC[16]`, so the curve continues from ratio 16 without a jump.
  if (policy == 1 && ratio <= 15) return 7577;
  // Joins the shared table at ratio 4, whose entry is also 7270.
  if (policy == 2 && ratio <= 3) return 7270;
  return ratio < 64 ? kTableC[ratio] : 8192;
}

// 1 / (k + 1) in Q15: k = 1 gives 16384. For k = 0 the quotient 32768 would not fit in 16 signed
// bits, hence the limit.
int CounterDiv(int k) { return std::min(32767, RoundToInt(32768.0 / (k + 1))); }
// log2(k) in Q12, so 64 gives 24576. Zero has no logarithm and maps to 0.
int LogIndex(int k) { return k == 0 ? 0 : RoundToInt(4096 * std::log2(k)); }

/// Q14 indicator of a distance, with the rounding of the difference feature when `rounded`.
int32_t Indicator(uint32_t x, int sign, bool rounded) {
  // The upper bits choose a table segment and the low 14 bits interpolate inside it. For x =
  // 24576, segment 1 at half way gives 2017 + 896 = 2913, hence 11105 with sign 1 and 5279 with
  // sign 0.
  const uint32_t i = x >> 14;
  // Past the table the result sticks at one or zero; this also keeps `i + 1` within bounds.
  if (i > 15) return sign == 1 ? 16384 : 0;
  const int32_t step = kIndicator[i + 1] - kIndicator[i];
  const int32_t fraction = static_cast<int32_t>(x & 0x3FFF);
  const int32_t v = kIndicator[i] + (rounded ? (fraction * step + 8192) >> 14 : (fraction * step) >> 14);
  return sign == 1 ? 8192 + v : 8192 - v;
}

// Weights are histogram counts. Positions are 2 * i + 1, the bin centres in half-bin units.
struct Peaks {
  int32_t first_weight = 0, second_weight = 0;
  uint32_t first_position = 0, second_position = 0;
};

// Finds the two highest bins in one pass. The strict comparisons keep the lower bin on a tie, and
// an empty histogram leaves all four values zero.
Peaks FindPeaks(const std::array<int16_t, 1000>& histogram) {
  Peaks peaks;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t position = 2 * i + 1;
    if (histogram[i] > peaks.first_weight) {
      peaks.second_weight = peaks.first_weight;
      peaks.second_position = peaks.first_position;
      peaks.first_weight = histogram[i];
      peaks.first_position = position;
    } else if (histogram[i] > peaks.second_weight) {
      peaks.second_weight = histogram[i];
      peaks.second_position = position;
    }
  }
  // Positions are odd, so a gap below 4 means neighbouring bins. Weights 100 at 41 and 60 at 39
  // merge into 160 at 40. The subtraction is unsigned: a second peak above the first gives a huge
  // gap and stays separate.
  if (peaks.first_position - peaks.second_position < 4 && 2 * peaks.second_weight > peaks.first_weight) {
    peaks.first_weight += peaks.second_weight;
    peaks.first_position = (peaks.first_position + peaks.second_position) >> 1;
  }
  return peaks;
}

}  // namespace

// Everything that survives from block to block, followed by the working arrays of the current
// block. Many arrays have a companion exponent (a `_q` or norm field), and a value means nothing
// without the exponent it was stored under.
struct NoiseSuppressor::State {
  int rate = 0;
  int n = 0, h = 0, b = 0, s = 0, l = 0;  // FFT length, half length, bins, stages, block length.
  // Q14, applied once before the transform and once again after the inverse.
  std::array<int16_t, 256> window{};
  std::array<int16_t, 256> analysis{};
  // Overlap-add accumulator; its first `l` samples are complete after each block.
  std::array<int16_t, 256> synthesis{};
  // Gain per bin in Q14. Until `ComputeGains` replaces it, it still holds the previous block's
  // gain, which `Process` needs for the previous output level.
  std::array<uint16_t, kMaxBins> filter{};
  // `overdrive` is Q8 and `denoise_bound`, the lowest gain, is Q14. The defaults match policy 0.
  int32_t overdrive = 256, denoise_bound = 8192, gain_map = 0, policy = 0;
  // Three independent trackers of a low quantile of the log magnitude (natural logarithm, Q8),
  // each with its own estimate of how densely values fall near that quantile.
  std::array<std::array<int16_t, kMaxBins>, 3> log_quantile{}, density{};
  std::array<int16_t, 3> counter{};
  std::array<int16_t, kMaxBins> quantile_noise{};
  int32_t quantile_q = 0;
  int32_t max_lrt = 0, min_lrt = 0;
  // Smoothed log likelihood ratio per bin, a natural logarithm in Q12; large values speak for
  // speech.
  std::array<int32_t, kMaxBins> smoothed_llr{};
  int32_t lrt_feature = 0, lrt_threshold = 0, lrt_weight = 6;
  uint32_t difference_feature = 50, difference_threshold = 50;
  int32_t difference_weight = 0;
  uint32_t flatness_feature = 20480, flatness_threshold = 20480;
  int32_t flatness_weight = 0;
  // Slow average of the magnitudes in bins judged to be noise, kept at the scale
  // `previous_magnitude_q`.
  std::array<int32_t, kMaxBins> pause{};
  uint32_t magnitude_energy = 0, magnitude_sum = 0;
  uint32_t current_average_energy = 0, time_average_energy = 0, time_average_accumulator = 0;
  uint32_t white_level = 0;
  // Sum, not mean, of the start-up magnitudes at the scale `minimum_norm - s`.
  std::array<uint32_t, kMaxBins> initial{};
  // Start-up sums of the fitted line's offset (Q11) and slope (Q14); `BlendStartUp` divides them
  // by the number of blocks.
  int32_t pink_numerator = 0, pink_exponent = 0;
  // Smallest `frame_norm` met so far. Start-up sums are rescaled whenever it drops.
  int32_t minimum_norm = 15;
  std::array<uint32_t, kMaxBins> previous_noise{};
  std::array<uint16_t, kMaxBins> previous_magnitude{};
  // Smoothed prior probability of non-speech in Q14, starting at one half.
  int16_t prior_non_speech = 8192;
  // Number of the current non-zero block. All-zero blocks do not advance it, so silence does not
  // use up the start-up period.
  int32_t block_index = -1;
  int32_t update_counter = 0;
  std::array<int16_t, 1000> lrt_histogram{}, flatness_histogram{}, difference_histogram{};
  std::array<std::array<int16_t, 256>, 2> high_bands{};
  int32_t previous_noise_q = 0, previous_magnitude_q = 0;
  // Holds the spectrum first; `Synthesise` then reuses `real` for the time samples.
  std::array<int16_t, 256> real{}, imaginary{};
  int32_t input_energy = 0;
  int input_scale = 0;
  // Left shift that brought the windowed block to full 16-bit range; undone after the inverse
  // transform.
  int32_t frame_norm = 0;
  // Owned: created in the constructor and released in the destructor.
  RealFftPlan* plan = nullptr;

  // Per frame.
  std::array<uint16_t, kMaxBins> magnitude{};
  std::array<uint32_t, kMaxBins> noise{};
  int32_t q_noise = 0;
  std::array<uint32_t, kMaxBins> post_snr{}, previous_snr{}, prior_term{};
  // Probability of non-speech, not of speech, in Q8: 256 means certainly noise.
  std::array<uint16_t, kMaxBins> probability{};
  std::array<uint32_t, kMaxBins> start_up_filter{};

  void Gather(int r_init, int r_mag, int net_norm);
  void TrackQuantiles();
  void RefreshQuantileNoise(int row);
  void BlendStartUp();
  void UpdateFlatness();
  void UpdateDifference();
  void UpdateHistograms(bool update);
  void RenormaliseDifference();
  void SpeechProbability();
  void UpdateNoise();
  void ComputeGains();
  void Synthesise(int16_t* out);
};

// The rate 8000 selects 128-point blocks advancing by 80 samples; any other rate selects 256-point
// blocks advancing by 160.
NoiseSuppressor::NoiseSuppressor(int rate_hz) : state_(new State) {
  State& st = *state_;
  st.rate = rate_hz;
  const bool narrow = rate_hz == 8000;
  st.n = narrow ? 128 : 256;
  st.h = st.n / 2;
  st.b = st.h + 1;
  st.s = narrow ? 7 : 8;
  st.l = narrow ? 80 : 160;
  const int rising = narrow ? 48 : 96;
  const double period = narrow ? 96 : 192;
  for (int k = 0; k < st.n; ++k) st.window[k] = 16384;
  // The slope is as long as the overlap, 48 or 96 samples. With the window applied twice, the
  // overlapping weights are sin² and cos² and add up to one, so an unmodified block is rebuilt at
  // its original level.
  for (int k = 0; k < rising; ++k)
    st.window[k] = static_cast<int16_t>(RoundToInt(16384 * std::sin(std::numbers::pi * k / period)));
  for (int k = 1; k < rising; ++k) st.window[st.n - k] = st.window[k];
  st.filter.fill(16384);
  for (auto& row : st.log_quantile) row.fill(2048);
  for (auto& row : st.density) row.fill(153);
  // Staggered so that the three trackers finish their 200-block cycles about 67 blocks apart and a
  // fresh estimate appears regularly. The last one restarts on the very first block.
  st.counter = {66, 133, 200};
  st.max_lrt = narrow ? 0x40000 : 0x80000;
  st.min_lrt = narrow ? 52429 : 104858;
  st.lrt_threshold = narrow ? 0x20000 : 212644;
  st.lrt_feature = st.lrt_threshold;
  st.plan = vozerididozirar::SigLib_RealFftCreate(st.s);
}

// The plan goes first, since the pointer to it lives in the state.
NoiseSuppressor::~NoiseSuppressor() {
  vozerididozirar::SigLib_RealFftFree(state_->plan);
  delete state_;
}

// `policy` indexes both four-entry tables, so it must lie between 0 and 3. The overdrives are
// about 1, 1, 1.1 and 1.25, the lowest gains about 0.5, 0.25, 0.125 and 0.09. Policy 0 also turns
// off the output level correction in `Synthesise`.
void NoiseSuppressor::SetPolicy(int policy) {
  State& st = *state_;
  constexpr int32_t kOverdrive[] = {256, 256, 282, 320};
  constexpr int32_t kBound[] = {8192, 4096, 2048, 1475};
  st.policy = policy;
  st.overdrive = kOverdrive[policy];
  st.denoise_bound = kBound[policy];
  st.gain_map = policy == 0 ? 0 : 1;
}

// Adds one block to the start-up sums and fits a straight line to log magnitude against log
// frequency. Bins below 5 are left out of the fit, leaving `b - 5` points.
void NoiseSuppressor::State::Gather(int r_init, int r_mag, int net_norm) {
  // At most one shift is non-zero. If the minimum norm was 5 and this block has 3, the old sum
  // moves right by 2; with a block norm of 7 the new magnitudes do.
  for (int i = 0; i <= h; ++i) initial[i] = (initial[i] >> r_init) + (uint32_t{magnitude[i]} >> r_mag);

  auto log_or_zero = [](uint16_t m) { return m == 0 ? 0 : Log2Q8(m); };
  int32_t sum_log = log_or_zero(magnitude[h]);
  int32_t sum_weighted = (LogIndex(h) * sum_log) >> 3;
  for (int i = 5; i < h; ++i) {
    const int32_t log = log_or_zero(magnitude[i]);
    sum_log += log;
    sum_weighted += (LogIndex(i) * log) >> 3;
  }
  // The shift by 8 removes the Q8 scale of `overdrive`; the product is formed in 64 bits.
  white_level =
      (white_level >> r_init) +
      (static_cast<uint32_t>((uint64_t{magnitude_sum} * static_cast<uint32_t>(overdrive)) >> (s + 8)) >> r_mag);

  int32_t det = 18469, sum_log_i = 22770, sum_log2_i = 16929;
  if (rate == 8000) {
    // The wrap to 16 bits is part of the value: for b = 65 the expression is -193410, which
    // becomes 3198.
    det = Low16(-27600 - (((b - 5) * 11054) >> 2));
    sum_log_i = 9325;
    sum_log2_i = 5875;
  }
  // `z` is the shift that makes twice the log sum fit 16 unsigned bits. The other terms and the
  // determinant are reduced by the same `z`, so the quotients keep their scale.
  const int z = std::max(0, 16 - Norm32(sum_log));
  const int32_t u = static_cast<uint16_t>(static_cast<uint32_t>(sum_log << 1) >> z);
  int32_t n = sum_log2_i * u;
  int32_t a = sum_weighted >> 12;
  int32_t bb = static_cast<uint16_t>(sum_log_i << 1);
  // The product needs the shift just once; taking it from the larger factor costs less precision.
  if (static_cast<uint32_t>(sum_log_i) > static_cast<uint32_t>(a)) {
    bb >>= z;
  } else {
    a >>= z;
  }
  n = Low32(int64_t{n} - int64_t{a} * bb);
  det >>= z;
  // Adding `net_norm` in Q11 cancels the normalisation and the transform's scale, so blocks of
  // different loudness can be summed.
  n = vozerididozirar::SigLib_DivI32ByI16(n, det) + net_norm * 2048;
  pink_numerator += std::max(n, 0);

  const int32_t e = Low32(int64_t{sum_log_i} * u - int64_t{sum_weighted >> (3 + z)} * (b - 5));
  // A slope outside 0 to 1 (16384 in Q14) is limited, so one odd block cannot dominate the sum.
  if (e > 0) pink_exponent += std::clamp(vozerididozirar::SigLib_DivI32ByI16(e, det), 0, 16384);
}

// Converts one tracker's log quantiles to linear values. 11819 is log2(e) in Q13, giving a base-2
// exponent in Q21, and 2^f is approximated by 1 + f. The exponent `quantile_q` puts the largest
// bin near 2^14: a maximum of 2048 gives `quantile_q` = 2 and the value 12632.
void NoiseSuppressor::State::RefreshQuantileNoise(int row) {
  const int16_t m = vozerididozirar::SigLib_MaxInt16(log_quantile[row].data(), b);
  quantile_q = 14 - ((11819 * m + 0x100000) >> 21);
  for (int i = 0; i < b; ++i) {
    const int32_t t = 11819 * log_quantile[row][i];
    const int64_t v = 0x200000 | (t & 0x1FFFFF);
    quantile_noise[i] = Saturate16(Shift(v, (t >> 21) - 21 + quantile_q));
  }
}

// Moves each quantile by small steps instead of storing past blocks. `lv` takes the block's
// scaling out of the logarithm, so levels are comparable between blocks.
void NoiseSuppressor::State::TrackQuantiles() {
  const int net = s - frame_norm;
  const int32_t lv = net < 0 ? -kLogTable[-net] : kLogTable[net];
  std::array<int16_t, kMaxBins> log_magnitude{};
  for (int i = 0; i < b; ++i) {
    // 22713 is ln 2 in Q15. A zero magnitude is treated like a magnitude of one, whose logarithm
    // is zero.
    log_magnitude[i] = magnitude[i] == 0 ? Low16(lv) : Low16(((Log2Q8(magnitude[i]) * 22713) >> 15) + lv);
  }
  for (int row = 0; row < 3; ++row) {
    const int32_t c = counter[row];
    const int32_t d = CounterDiv(c);
    // c / (c + 1) in Q15, the weight of the old density against the new observation.
    const int32_t cp = Low16(c * d);
    for (int i = 0; i < b; ++i) {
      int16_t& quantile = log_quantile[row][i];
      int16_t& rho = density[row][i];
      // The denser the values near the quantile, the smaller the step: a density of 600 gives 5120
      // and one of 1200 gives 2560. Low densities use a smaller fixed step during the first 200
      // blocks.
      const int32_t delta = rho > 512 ? 0x280000 >> (14 - Norm16(rho)) : block_index < 200 ? 1024 : 5120;
      const int32_t t = (delta * d) >> 14;
      // Steps of about t / 4 up and 3t / 4 down balance when three quarters of the values lie
      // above, so the estimate settles near the lower quartile. For t = 10 the steps are 3 and 7.
      if (log_magnitude[i] > quantile) {
        quantile = Low16(quantile + (t + 2) / 4);
      } else {
        quantile = Low16(quantile - (t + 1) / 2 * 3 / 2);
        if (quantile < lv) quantile = Low16(lv);
      }
      // Only a value within 2 of the quantile raises the density; otherwise it stays unchanged.
      if (std::abs(log_magnitude[i] - quantile) < 3) {
        rho = Low16(((rho * cp + 16384) >> 15) + ((21845 * d + 16384) >> 15));
      }
    }
    // A finished cycle publishes its estimate and restarts, with the counter at 1 after the
    // increment below. The quantile itself carries over.
    if (c >= 200) {
      counter[row] = 0;
      if (block_index >= 200) RefreshQuantileNoise(row);
    }
    counter[row] += 1;
  }
  // No cycle is trusted this early, so the last tracker is published on each block instead.
  if (block_index < 200) RefreshQuantileNoise(2);
  for (int i = 0; i < b; ++i) noise[i] = static_cast<uint32_t>(quantile_noise[i]);
  q_noise = quantile_q;
}

// Fades from the start-up model to the tracked noise over 50 blocks and prepares the matching
// gains. It must run after `TrackQuantiles`, whose `noise` it modifies.
void NoiseSuppressor::State::BlendStartUp() {
  // Taking the smaller exponent means both estimates are shifted right, never left, to reach it.
  const int32_t q = std::min(q_noise, minimum_norm - s);
  const int32_t pa = Low16(vozerididozirar::SigLib_DivI32ByI16(pink_exponent, block_index + 1));
  const int32_t pn = vozerididozirar::SigLib_DivI32ByI16(pink_numerator, block_index + 1);
  // Evaluates the fitted line at bin `k` as a base-2 logarithm in Q11, then raises 2 to it.
  // `average` is the level per block and `estimate` the sum over all blocks so far, comparable
  // with `initial`.
  auto model = [&](int k, uint32_t& average, uint32_t& estimate) {
    average = estimate = 0;
    const int32_t t = pn - ((pa * LogIndex(k)) >> 15) + (minimum_norm - s) * 2048;
    if (t <= 0) return;
    const int32_t n = t >> 11;
    const int32_t f = t & 0x7FF;
    // Two straight pieces approximate 2^f - 1, meeting at 804 for f = 1024. For t = 7168, n = 3
    // and the result is 8 + 3 = 11, close to 2^3.5.
    int32_t bb = f < 1024 ? (f * 804) >> 10 : 2048 - (((2048 - f) * 1244) >> 10);
    bb = Low32(Shift(bb, n - 11));
    average = static_cast<uint32_t>(Shift(1, n)) + static_cast<uint32_t>(bb);
    estimate = average * static_cast<uint32_t>(block_index + 1);
  };
  for (int i = 0; i < b; ++i) {
    uint32_t average, estimate;
    if (pink_exponent != 0) {
      // Bins below 5 took no part in the fit, so they borrow the value of bin 5.
      model(std::max(i, 5), average, estimate);
    } else {
      estimate = white_level;
      average = white_level / static_cast<uint32_t>(block_index + 1);
    }
    start_up_filter[i] = static_cast<uint32_t>(denoise_bound);
    const uint32_t scaled_initial = initial[i] << 8;
    const uint32_t scaled_estimate = estimate * static_cast<uint32_t>(overdrive);
    if (initial[i] != 0 && scaled_initial > scaled_estimate) {
      // Forms (initial - noise) / initial in Q14. Whatever part of the 6 extra bits does not fit
      // the numerator is taken from the denominator, which must then be kept from reaching zero.
      uint32_t x = scaled_initial - scaled_estimate;
      const int sh = std::min(6, NormU32(x));
      x <<= sh;
      uint32_t y = initial[i] >> (6 - sh);
      if (y == 0) y = 1;
      start_up_filter[i] = std::clamp<uint32_t>(x / y, denoise_bound, 16384);
    }
    uint32_t a = ShiftU32(noise[i], -(q_noise - q));
    uint32_t bb = ShiftU32(average, -(minimum_norm - s - q));
    int k = 0;
    // The weight of `a` can be as large as 49; below 2^26 that product still fits 32 bits.
    if (a >= 0x4000000) {
      a >>= 6;
      bb >>= 6;
      k = 6;
    }
    // Block 0 uses the model alone and block 49 gives it a weight of 1/50.
    noise[i] = vozerididozirar::SigLib_DivU32ByU16(
                   a * static_cast<uint32_t>(block_index) + bb * static_cast<uint32_t>(50 - block_index), 50)
               << k;
  }
  q_noise = q;
}

// Compares the geometric with the arithmetic mean of the magnitudes without bin 0; noise-like
// spectra score higher.
void NoiseSuppressor::State::UpdateFlatness() {
  for (int i = 1; i < b; ++i) {
    if (magnitude[i] == 0) {
      // One zero makes the geometric mean zero, so the feature moves 0.3 of the way to zero and no
      // logarithm is taken.
      flatness_feature -= (flatness_feature * 4915) >> 14;
      return;
    }
  }
  int32_t sum = 0;
  for (int i = 1; i < b; ++i) sum += Log2Q8(magnitude[i]);
  // With 2^(s - 1) bins this is their count times (mean log - log of mean), so no division is
  // needed.
  int32_t log = sum + ((s - 1) << (s + 7)) - (Log2Q8(magnitude_sum - magnitude[0]) << (s - 1));
  log = Low32(Shift(log, 10 - s));
  // Back from the logarithm, in Q17, to a linear value in Q10, again with 2^f taken as 1 + f. A
  // logarithm of 0 gives 1024, or one.
  const int64_t v = 0x20000 | (std::abs(log) & 0x1FFFF);
  const int n = 7 - (log >> 17);
  const int32_t current = Low32(Shift(v, -n));
  flatness_feature = static_cast<uint32_t>(static_cast<int32_t>(flatness_feature) +
                                           ((current - static_cast<int32_t>(flatness_feature)) * 4915 >> 14));
}

// Measures how much of the spectrum's variance the noise template `pause` cannot explain: the
// variance minus covariance² / template variance.
void NoiseSuppressor::State::UpdateDifference() {
  int32_t pause_sum = 0, largest = 0, smallest = INT32_MAX;
  for (int i = 0; i < b; ++i) {
    pause_sum += pause[i];
    largest = std::max(largest, pause[i]);
    smallest = std::min(smallest, pause[i]);
  }
  const int32_t pause_average = pause_sum >> (s - 1);
  const int32_t magnitude_average = static_cast<int32_t>(magnitude_sum >> (s - 1));
  const int32_t deviation = std::max(largest - pause_average, pause_average - smallest);
  // Scales the template deviations down before squaring, to at most 13 bits for s = 8. The
  // covariance uses the unshifted ones, which the later exponent accounts for.
  int n = std::max(0, 10 + s - Norm32(deviation));
  uint32_t var_m = 0, var_p = 0;
  int32_t cov = 0;
  for (int i = 0; i < b; ++i) {
    const int32_t dm = Low16(magnitude[i] - magnitude_average);
    const int32_t dp = pause[i] - pause_average;
    var_m += static_cast<uint32_t>(dm * dm);
    cov = Low32(int64_t{cov} + int64_t{dp} * dm);
    const int32_t dp_shifted = dp >> n;
    var_p += static_cast<uint32_t>(dp_shifted * dp_shifted);
  }
  // Summed here for `RenormaliseDifference`, with the block gain, squared in an energy, removed.
  current_average_energy += ShiftU32(magnitude_energy, -(2 * frame_norm + s - 1));
  uint32_t d = var_m;
  if (var_p != 0 && cov != 0) {
    // The covariance is brought to 16 bits so that its square fits 32. `n` becomes the shift that
    // returns the quotient to the scale of `var_m`; if it would have to be a left shift, the
    // divisor is reduced instead.
    uint32_t c = static_cast<uint32_t>(std::abs(int64_t{cov}));
    const int k = NormU32(c) - 16;
    c = ShiftU32(c, k);
    n = 2 * (n + k);
    if (n < 0) {
      var_p = ShiftU32(var_p, n);
      n = 0;
    }
    if (var_p > 0) {
      // Subtracting no more than `d` keeps the unsigned result from wrapping.
      d -= std::min(d, ShiftU32(c * c / var_p, -n));
    } else {
      d = 0;
    }
  }
  d = ShiftU32(d, -2 * frame_norm);
  // The gap is formed from the larger value because the operands are unsigned; the feature then
  // moves about 0.3 (77 / 256) of the way.
  const uint32_t gap = difference_feature > d ? difference_feature - d : d - difference_feature;
  const uint32_t step = static_cast<uint32_t>((uint64_t{gap} * 77) >> 8);
  difference_feature = difference_feature > d ? difference_feature - step : difference_feature + step;
}

// Either counts the current features or, every 512th time, turns the counts into new thresholds
// and weights and clears them. Up to 511 counts gather in between, well within 16 bits.
void NoiseSuppressor::State::UpdateHistograms(bool update) {
  if (!update) {
    // The cast turns a negative feature into a huge number, so one test rejects both ends.
    if (static_cast<uint32_t>(lrt_feature) < 1000) ++lrt_histogram[lrt_feature];
    const uint32_t flat = (flatness_feature * 5) >> 8;
    if (flat < 1000) ++flatness_histogram[flat];
    if (time_average_energy > 0) {
      const uint32_t diff = ((difference_feature * 5) >> s) / time_average_energy;
      if (diff < 1000) ++difference_histogram[diff];
    }
    return;
  }
  // `a` and `count` cover the ten lowest bins, the other sums the whole histogram. Little
  // fluctuation means mostly noise, so the threshold goes to its maximum.
  int64_t a = 0, count = 0, squares = 0, complement = 0;
  for (int i = 0; i < 1000; ++i) {
    const int64_t j = 2 * i + 1;
    if (i < 10) {
      a += lrt_histogram[i] * j;
      count += lrt_histogram[i];
    } else {
      complement += lrt_histogram[i] * j;
    }
    squares += lrt_histogram[i] * j * j;
  }
  complement += a;
  const int64_t fluctuation = squares * count - a * complement;
  // An empty low range also ends here, before `count` could become a divisor.
  if (fluctuation < 10240 * count || count == 0 || 6 * a > 100 * count) {
    lrt_threshold = max_lrt;
  } else {
    // For s = 8 and a / count = 5 this is 30 * 2^17 / 25 = 157286, inside the limits 104858 and
    // 524288.
    lrt_threshold = static_cast<int32_t>(std::clamp<int64_t>(((6 * a) << (s + 9)) / count / 25, min_lrt, max_lrt));
  }
  bool use_difference = fluctuation >= 10240 * count;

  const Peaks flat = FindPeaks(flatness_histogram);
  bool use_flatness = true;
  // A peak counts only with at least 154 entries, about 30 percent of the cycle. A weak one
  // disables the feature and leaves its threshold as it was.
  if (flat.first_weight < 154 || flat.first_position < 24) {
    use_flatness = false;
  } else {
    flatness_threshold = std::clamp<uint32_t>(922 * flat.first_position, 4096, 38912);
  }
  if (use_difference) {
    const Peaks diff = FindPeaks(difference_histogram);
    if (diff.first_weight < 154) {
      use_difference = false;
    } else {
      difference_threshold = std::clamp<uint32_t>(6 * diff.first_position, 16, 100);
    }
  }
  // One, two or three active features get 6, 3 or 2 each, so the weights always add up to 6, as
  // `SpeechProbability` expects.
  const int32_t weight = 6 / (1 + use_flatness + use_difference);
  lrt_weight = weight;
  flatness_weight = use_flatness ? weight : 0;
  difference_weight = use_difference ? weight : 0;
  lrt_histogram.fill(0);
  flatness_histogram.fill(0);
  difference_histogram.fill(0);
}

// Updates the long-term energy and rescales the difference feature by new / old energy, since the
// feature is later judged relative to it. The shift by 9 averages over the 512 blocks.
void NoiseSuppressor::State::RenormaliseDifference() {
  current_average_energy >>= 9;
  const uint32_t t = (current_average_energy + time_average_energy + 1) >> 1;
  if (t != time_average_energy && difference_feature != 0 && time_average_energy > 0) {
    int k = 0;
    uint32_t tt = t, ff = difference_feature;
    // Both factors are cut to 16 bits so that the product fits 32; `k` remembers the lost scale,
    // and the result saturates if restoring it would overflow.
    while (tt >= 0x10000) {
      tt >>= 1;
      ++k;
    }
    while (ff >= 0x10000) {
      ff >>= 1;
      ++k;
    }
    const uint32_t x = tt * ff / time_average_energy;
    difference_feature = NormU32(x) < k ? 0x7FFFFF : std::min<uint32_t>(0x7FFFFF, x << k);
  }
  time_average_energy = t;
  current_average_energy = 0;
}

// Combines the likelihood of each bin with up to three block-wide features into the non-speech
// probability. The features decide the prior, the bins the likelihood.
void NoiseSuppressor::State::SpeechProbability() {
  int32_t sum = 0;
  for (int i = 0; i < b; ++i) {
    const uint32_t post = post_snr[i], prior = prior_term[i];
    const int z = NormU32(post);
    // Aligns the divisor so that the quotient below is post / prior with full precision; `beta` is
    // thus post * (1 - 1 / prior). A prior term of one gives zero.
    const uint32_t d = z <= 10 ? prior >> (11 - z) : prior << (z - 11);
    const int32_t beta = d == 0 ? 0 : static_cast<int32_t>(post - (post << z) / d);
    const int e = NormU32(prior);
    const int32_t g = static_cast<int32_t>(((prior << e) >> 19) & 0xFFF);
    // Natural logarithm of the prior term in Q12, by a parabola over the 12 mantissa bits: 4096,
    // or two in Q11, gives 2873 against an exact 2839.
    const int32_t lambda = ((((g * g * -43) >> 19) + ((g * 5412) >> 12) - 4096 * e + 81957) * 178) >> 8;
    // Amounts to half the old value plus `beta` minus half of `lambda`.
    smoothed_llr[i] += beta - (lambda + smoothed_llr[i]) / 2;
    sum += smoothed_llr[i];
  }
  lrt_feature = Low32(int64_t{sum} * 10) >> (s + 11);

  int32_t f = 0;
  {
    int32_t x = sum - lrt_threshold;
    int sign = 1, shift = 7 - s;
    // Below the threshold the distance is scaled twice as much, so the indicator falls faster than
    // it rises.
    if (x < 0) {
      sign = 0;
      x = -x;
      shift = 8 - s;
    }
    f = lrt_weight * Indicator(static_cast<uint32_t>(Low32(Shift(x, shift))), sign, false);
  }
  if (flatness_weight != 0) {
    const uint32_t a = flatness_feature * 400;
    uint32_t x;
    int sign;
    // A flatness above the threshold points to noise, hence sign 0.
    if (flatness_threshold < a) {
      sign = 0;
      x = vozerididozirar::SigLib_DivU32ByU16((a - flatness_threshold) << 5, 25);
    } else {
      sign = 1;
      x = vozerididozirar::SigLib_DivU32ByU16((flatness_threshold - a) << 4, 25);
    }
    f += flatness_weight * Indicator(x, sign, false);
  }
  if (difference_weight != 0) {
    uint32_t t = 0;
    // Divides the feature by the long-term energy, using as much headroom as there is. A divisor
    // that vanishes counts as a very large ratio.
    if (difference_feature != 0) {
      const int n = std::min(20 - s, NormU32(difference_feature));
      const uint32_t d = time_average_energy >> (20 - s - n);
      t = d == 0 ? 0x7FFFFFFF : (difference_feature << n) / d;
    }
    const uint32_t h = (difference_threshold << 17) / 25;
    uint32_t x;
    int sign;
    if (static_cast<int32_t>(t - h) >= 0) {
      sign = 1;
      x = (t - h) >> 1;
    } else {
      sign = 0;
      x = h - t;
    }
    f += difference_weight * Indicator(x, sign, true);
  }
  // `f` runs from 0 to 6 * 16384 = 98304, so this is one minus its weighted mean, from 16384 down
  // to 0; the extra 3 rounds. The prior then moves a tenth of the way.
  const int32_t indicated = vozerididozirar::SigLib_DivI32ByI16ToI16(98307 - f, 6);
  prior_non_speech = Low16(prior_non_speech + (((indicated - prior_non_speech) * 1638) >> 14));

  probability.fill(0);
  // Without any non-speech prior the probabilities stay zero, and the division below never sees a
  // zero prior.
  if (prior_non_speech <= 0) return;
  for (int i = 0; i < b; ++i) {
    // About 15.9 in natural logarithm: speech is so likely that the probability stays zero and no
    // huge power is formed.
    if (smoothed_llr[i] >= 65300) continue;
    const int32_t t = (smoothed_llr[i] * 23637) >> 14;
    const int32_t n = std::max(t >> 12, -8);
    const int32_t fr = t & 0xFFF;
    // 2^f - 1 in Q12 by a parabola that reaches 4096 exactly at f = 4096, so there is no jump
    // between integer exponents.
    const int32_t p = ((fr * fr * 44) >> 19) + ((fr * 84) >> 7);
    int32_t v = Low32(Shift(1, 8 + n) + Shift(p, n - 4));
    const int a = Norm32(v);
    const int bb = prior_non_speech == 16384 ? 0 : Norm16(Low16(16384 - prior_non_speech));
    const int32_t rest = 16384 - prior_non_speech;
    // Multiplies first if the headroom allows it, otherwise drops just enough bits of `v`
    // beforehand.
    if (a + bb >= 7) {
      v = a + bb < 15 ? Low32(int64_t{v >> (15 - a - bb)} * rest) >> (a + bb - 7) : Low32(int64_t{v} * rest) >> 8;
    }
    // Bayes' rule, prior / (prior + rest * likelihood). A log ratio of 0 and a prior of 8192 give
    // v = 8192 and a result of 128, one half.
    probability[i] = static_cast<uint16_t>((prior_non_speech << 8) / Low32(int64_t{prior_non_speech} + v));
  }
}

// Moves the previous noise towards the new magnitudes in proportion to the non-speech probability,
// and updates the template `pause`. The new noise has 11 more fraction bits than
// `previous_noise_q`.
void NoiseSuppressor::State::UpdateNoise() {
  // About 0.1 in Q8. The rate is carried from bin to bin, so each bin starts with that of its
  // lower neighbour.
  uint32_t gamma = 26;
  uint32_t max_noise = 0;
  const int p = previous_noise_q - (frame_norm - s);
  const int n = previous_magnitude_q - (frame_norm - s);
  // A distance weighted by the probability can outgrow 32 bits when a loud onset follows a faint noise; it saturates
  // rather than wrapping, and from bit 26 up the rate is applied after the shift, so that the step cannot wrap either.
  auto step_of = [](uint32_t t, uint32_t rate) { return (t & 0xFC000000) ? (t >> 5) * rate : (t * rate) >> 5; };
  for (int i = 0; i < b; ++i) {
    const uint32_t m = ShiftU32(magnitude[i], p);
    const uint32_t o = previous_noise[i] >> 11;
    const bool down = o > m;
    const uint32_t d = down ? o - m : m - o;
    // The noise and its step are added without wrapping round.
    const int64_t old = previous_noise[i];
    int64_t u = old;
    const uint32_t t =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{d} * probability[i], std::numeric_limits<uint32_t>::max()));
    if (t != 0) u += down ? -int64_t{step_of(t, gamma)} : int64_t{step_of(t, gamma)};
    const uint32_t gamma_new = probability[i] < 205 ? 3 : 26;
    // Where the rate changes, both steps are tried and the lower noise wins, which guards against
    // overestimation.
    if (gamma_new != gamma) {
      const int64_t other = old + (down ? -int64_t{step_of(t, gamma_new)} : int64_t{step_of(t, gamma_new)});
      u = std::min(u, other);
      gamma = gamma_new;
    }
    noise[i] = static_cast<uint32_t>(std::clamp<int64_t>(u, 0, UINT32_MAX));
    max_noise = std::max(max_noise, noise[i]);

    int64_t x = Shift(pause[i], -n);
    // The template learns only from bins more than about 80 percent likely to be noise, moving 13
    // / 256 of the way. Each branch computes at the finer of the two scales before rounding.
    if (probability[i] > 205) {
      if (n < 0) {
        x += ((magnitude[i] - x) * 13 + 128) >> 8;
      } else {
        x += ((Shift(magnitude[i], n) - pause[i]) * 13 + Shift(128, n)) >> (8 + n);
      }
    }
    pause[i] = Saturate32(x);
  }
  // Anticipates the shift in `Process` that leaves five leading zeros in the largest bin; the two
  // must agree.
  q_noise = previous_noise_q + NormU32(max_noise) - 5;
}

// Forms the signal-to-noise ratio again with the refined noise and turns it into a gain of the
// form ratio / (overdrive + ratio). `previous_noise_q` must still be the old one here.
void NoiseSuppressor::State::ComputeGains() {
  const int q_mag = frame_norm - s;
  const int n = previous_noise_q + 11 - q_mag;
  for (int i = 0; i < b; ++i) {
    uint32_t c = 0, big_m, big_d;
    if (n < 0) {
      big_m = magnitude[i];
      big_d = ShiftU32(noise[i], -n);
    } else if (n > 17) {
      big_m = uint32_t{magnitude[i]} << 17;
      big_d = ShiftU32(noise[i], -(n - 17));
    } else {
      big_m = uint32_t{magnitude[i]} << n;
      big_d = noise[i];
    }
    if (big_m > big_d) {
      uint32_t t = big_m - big_d;
      // The 11 fraction bits of the ratio are split: as many as fit raise the numerator, the rest
      // reduce the noise. Noise reduced to zero skips the division and the cap applies.
      const int sh = std::min(11, NormU32(t));
      t <<= sh;
      big_d >>= 11 - sh;
      if (big_d > 0) t /= big_d;
      c = std::min(kSatMax, t);
    }
    // 98 percent previous and 2 percent current ratio, in Q22. Two ratios of 2048 with an
    // overdrive of 256 give 4194304 / 512 = 8192, a gain of one half.
    const uint32_t prior = previous_snr[i] * 2007 + c * 41;
    const uint32_t u = static_cast<uint32_t>(overdrive) + ((prior + 8192) >> 14);
    const uint32_t g = (prior + u / 2) / u;
    filter[i] = static_cast<uint16_t>(std::clamp<uint32_t>(g, denoise_bound, 16384));
    // The same 50-block fade as for the noise: block 10 weighs this gain by 10 and the start-up
    // gain by 40.
    if (block_index < 50) {
      filter[i] = static_cast<uint16_t>(vozerididozirar::SigLib_DivU32ByU16(
          uint32_t{filter[i]} * block_index + start_up_filter[i] * (50 - block_index), 50));
    }
  }
}

// Applies the gains, transforms back and overlap-adds, writing `l` finished samples to `out`.
void NoiseSuppressor::State::Synthesise(int16_t* out) {
  std::array<int16_t, 258> spectrum{};
  for (int i = 0; i <= h; ++i) {
    real[i] = Low16((real[i] * filter[i]) >> 14);
    imaginary[i] = Low16((imaginary[i] * filter[i]) >> 14);
    spectrum[2 * i] = real[i];
    // Undoes the sign change made when `Process` stored the imaginary parts.
    spectrum[2 * i + 1] = Low16(-imaginary[i]);
  }
  std::array<int16_t, 256> time{};
  const int f = vozerididozirar::SigLib_RealFftInverse(plan, spectrum.data(), time.data());
  for (int k = 0; k < n; ++k) real[k] = Saturate16(Shift(time[k], f - frame_norm));

  int32_t gain = 8192;
  // The level correction compares the energy after and before filtering in Q8, and is held back
  // until the estimates have had 200 blocks to settle.
  if (gain_map == 1 && block_index > 200 && input_energy > 0) {
    int out_scale = 0;
    int32_t out_energy = vozerididozirar::SigLib_Energy(real.data(), n, &out_scale);
    int32_t in_energy = input_energy;
    // If the output energy has 8 free bits it is raised to form the Q8 ratio, otherwise the input
    // energy is lowered.
    if (out_scale == 0 && (out_energy & 0x7F800000) == 0) {
      out_energy = Low32(Shift(out_energy, 8 - input_scale));
    } else {
      in_energy = Low32(Shift(in_energy, -(8 + out_scale - input_scale)));
    }
    // The rounded quotient is formed wide: the raised output energy alone can come within a rounding term of 2^31.
    const auto ratio =
        static_cast<int32_t>(std::clamp<int64_t>((int64_t{out_energy} + in_energy / 2) / in_energy, 0, 256));
    // Mixes the speech and non-speech curves by the prior; the result is Q13, with 8192 as one.
    gain = (((16384 - prior_non_speech) * FirstTable(ratio)) >> 14) +
           ((prior_non_speech * SecondTable(policy, ratio)) >> 14);
  }
  for (int k = 0; k < n; ++k) {
    const int32_t t = (window[k] * real[k] + 8192) >> 14;
    const int16_t v = Saturate16((t * gain + 4096) >> 13);
    synthesis[k] = Saturate16(synthesis[k] + v);
  }
  // The samples past `l` wait for the next block's overlap, and the freed tail must be zero before
  // that block is added.
  std::copy_n(synthesis.begin(), l, out);
  std::copy(synthesis.begin() + l, synthesis.begin() + n, synthesis.begin());
  std::fill(synthesis.begin() + (n - l), synthesis.begin() + n, 0);
}

// Replaces `l` samples in each processed band in place; `bands` needs at least one pointer, the
// lowest band first.
void NoiseSuppressor::Process(std::vector<int16_t*> bands) {
  State& st = *state_;
  const int n = st.n, l = st.l, s = st.s;

  std::copy(st.analysis.begin() + l, st.analysis.begin() + n, st.analysis.begin());
  std::copy_n(bands[0], l, st.analysis.begin() + (n - l));
  std::array<int16_t, 256> x{};
  for (int k = 0; k < n; ++k) x[k] = Low16((st.window[k] * st.analysis[k] + 8192) >> 14);

  // Taken before normalisation, so it is comparable with the output energy in `Synthesise`.
  st.input_energy = vozerididozirar::SigLib_Energy(x.data(), n, &st.input_scale);
  const int16_t peak = vozerididozirar::SigLib_MaxAbsInt16(x.data(), n);
  st.frame_norm = Norm16(peak);
  const bool zero = peak == 0;

  // An all-zero block leaves every estimate and counter untouched.
  if (!zero) {
    const int a = st.frame_norm - st.minimum_norm;
    const int r_init = std::max(-a, 0);
    st.minimum_norm -= r_init;
    const int r_mag = std::max(a, 0);

    std::array<int16_t, 256> y{};
    for (int k = 0; k < n; ++k) y[k] = Low16(x[k] << st.frame_norm);
    std::array<int16_t, 258> out{};
    vozerididozirar::SigLib_RealFftForward(st.plan, y.data(), out.data());

    const int h = st.h;
    st.real[0] = out[0];
    st.real[h] = out[n];
    st.imaginary[0] = st.imaginary[h] = 0;
    st.magnitude_energy = static_cast<uint32_t>(out[0] * out[0] + out[n] * out[n]);
    st.magnitude[0] = static_cast<uint16_t>(std::abs(out[0]));
    st.magnitude[h] = static_cast<uint16_t>(std::abs(out[n]));
    st.magnitude_sum = uint32_t{st.magnitude[0]} + st.magnitude[h];
    for (int i = 1; i < h; ++i) {
      st.real[i] = out[2 * i];
      st.imaginary[i] = Low16(-out[2 * i + 1]);
      const uint32_t e =
          static_cast<uint32_t>(out[2 * i] * out[2 * i]) + static_cast<uint32_t>(out[2 * i + 1] * out[2 * i + 1]);
      st.magnitude_energy += e;
      st.magnitude[i] = static_cast<uint16_t>(vozerididozirar::SigLib_SqrtFloor(static_cast<int32_t>(e)));
      st.magnitude_sum += st.magnitude[i];
    }
    // Runs before the index advances, so the sums already include this block when `BlendStartUp`
    // divides by `block_index + 1`.
    if (st.block_index < 50) st.Gather(r_init, r_mag, s - st.frame_norm);

    st.block_index += 1;
    const int q_mag = st.frame_norm - s;
    st.UpdateFlatness();
    st.TrackQuantiles();
    if (st.block_index < 50) st.BlendStartUp();
    // Running mean of the block energy over the first 200 blocks; later `RenormaliseDifference`
    // maintains it.
    if (st.block_index < 200) {
      st.time_average_accumulator += ShiftU32(st.magnitude_energy, -(2 * st.frame_norm + s - 1));
      st.time_average_energy = vozerididozirar::SigLib_DivU32ByU16(st.time_average_accumulator, st.block_index + 1);
    }

    const int post_shifts = q_mag + 6 - st.q_noise;
    const int n_shifts = st.previous_noise_q - st.previous_magnitude_q + 5;
    for (int i = 0; i < st.b; ++i) {
      const uint32_t am = uint32_t{st.magnitude[i]} << 6;
      const uint32_t bn = ShiftU32(st.noise[i], post_shifts);
      if (am > bn) {
        st.post_snr[i] = bn == 0 ? kSatMax : std::min(kSatMax, (am << 11) / bn);
      } else {
        // Magnitudes at or below the noise count as a ratio of exactly one in Q11.
        st.post_snr[i] = 2048;
      }
      const uint32_t d = ShiftU32(st.previous_noise[i], -n_shifts);
      // Previous magnitude times previous gain is the previous output, so this is the ratio that
      // remained after suppression.
      const uint32_t previous_output = uint32_t{st.previous_magnitude[i]} * st.filter[i] * 8;
      st.previous_snr[i] = d == 0 ? kSatMax : std::min(kSatMax, previous_output / d);
      // One plus twice the 98 / 2 mix of the previous ratio and the current excess, in Q11. 83456
      // is 41 * 2048 less 512 for rounding; `post_snr` is at least 2048, so the subtraction cannot
      // wrap.
      st.prior_term[i] = 2048 + ((st.previous_snr[i] * 2007 + st.post_snr[i] * 41 - 83456) >> 10);
    }

    st.UpdateDifference();
    st.update_counter += 1;
    const bool update = st.update_counter == 512;
    // Counts the likelihood feature of the preceding block, as `SpeechProbability` refreshes it
    // only afterwards.
    st.UpdateHistograms(update);
    if (update) {
      st.update_counter = 0;
      st.RenormaliseDifference();
    }
    st.SpeechProbability();
    st.UpdateNoise();
    st.ComputeGains();

    // Set only now, because the calls above still needed the exponents of the stored noise and
    // magnitudes.
    st.previous_noise_q = st.q_noise;
    st.previous_magnitude_q = q_mag;
    uint32_t largest = 0;
    for (int i = 0; i < st.b; ++i) largest = std::max(largest, st.noise[i]);
    // Leaves five leading zeros in the largest bin, the scale `q_noise` already describes.
    const int z = NormU32(largest);
    for (int i = 0; i < st.b; ++i) {
      st.previous_noise[i] = z > 5 ? st.noise[i] << (z - 5) : st.noise[i] >> (5 - z);
      st.previous_magnitude[i] = st.magnitude[i];
    }
    st.Synthesise(bands[0]);
  } else {
    // Sends out the rest of the earlier overlap, so the sound fades instead of breaking off.
    std::copy_n(st.synthesis.begin(), l, bands[0]);
    std::copy(st.synthesis.begin() + l, st.synthesis.begin() + n, st.synthesis.begin());
    std::fill(st.synthesis.begin() + (n - l), st.synthesis.begin() + n, 0);
  }

  const int high_bands = std::min(static_cast<int>(bands.size()) - 1, 2);
  for (int band = 0; band < high_bands; ++band) {
    auto& buffer = st.high_bands[band];
    // Delays the band by `n - l` samples, the same as the overlap in the lowest band, so the bands
    // stay aligned.
    std::copy(buffer.begin() + l, buffer.begin() + n, buffer.begin());
    std::copy_n(bands[band + 1], l, buffer.begin() + (n - l));
    if (zero) {
      std::copy_n(buffer.begin(), l, bands[band + 1]);
      continue;
    }
    uint32_t q = 0, f = 0;
    // Uses the top quarter of the lowest band, the bins nearest to the higher bands: 96 to 127 for
    // h = 128.
    for (int i = st.h - st.h / 4; i < st.h; ++i) {
      q += st.probability[i];
      f += st.filter[i];
    }
    q = static_cast<uint16_t>(q);
    // Mean speech probability in Q12: 32 bins of 256 sum to 8192, which the shift halves to 4096
    // and so gives 0.
    const int32_t speech = 4096 - static_cast<int32_t>(q >> (s - 7));
    const int32_t filter_level = static_cast<int32_t>(f >> (s - 3));
    const int32_t mod = std::min(speech, 3607);
    // Below one half, speech and filter level count equally; above it the filter level counts
    // three quarters. Speech 4096 and a level of 16384 give 3607 + 12288 = 15895.
    int32_t gain = speech < 2048 ? 2 * mod + filter_level / 2 : mod + ((3 * filter_level) >> 2);
    gain = std::clamp(gain, st.denoise_bound, 16384);
    for (int k = 0; k < l; ++k) bands[band + 1][k] = Low16((gain * buffer[k]) >> 14);
  }
}

}  // namespace reference
