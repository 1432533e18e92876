/*
 * Finds the pitch period of a signal as a lag in samples. ts_DecimateTo4k makes a low-rate copy
 * for a coarse search, ts_FindPitchPeak picks the highest entries from an array indexed by coarse
 * lag, and ts_RefinePeak fits a parabola to give each a lag at the input rate.
 * ts_LeastDistortionLag instead compares a signal directly with its own past. Nothing is kept
 * between calls.
 */
#include "effects/pitch_search.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "signal/fixed_point.h"
#include "signal/siglib_filter.h"
#include "signal/siglib_vector.h"

namespace varadid {
namespace {

using namespace vozerididozirar::fixed_point;

struct DecimationFilter {
  int sample_rate_hz;
  int taps;
  // Filters with fewer taps leave zeros at the end; `taps` tells how many entries count.
  std::array<int16_t, 7> coefficients_q12;
  int delay;
};

// Each row adds up to about 4096, which is 1 in Q12, so the level is kept: 1229 + 1638 + 1229 =
// 4096 at 8000 Hz.
constexpr DecimationFilter kDecimationFilters[] = {
    {8000, 3, {1229, 1638, 1229}, 2},
    {16000, 5, {614, 819, 1229, 819, 614}, 3},
    {32000, 7, {584, 512, 625, 667, 625, 512, 584}, 4},
    {44100, 7, {1019, 390, 427, 440, 427, 390, 1019}, 4},
    {48000, 7, {1019, 390, 427, 440, 427, 390, 1019}, 4},
};

const DecimationFilter* FindFilter(int sample_rate_hz) {
  const auto* filter = std::ranges::find(kDecimationFilters, sample_rate_hz, &DecimationFilter::sample_rate_hz);
  return filter == std::end(kDecimationFilters) ? nullptr : filter;
}

/// A place x from half a lag before the middle point (x = 1) to half a lag after it.
struct ParabolaPlace {
  int16_t position;          // 240 x
  int16_t curvature_weight;  // 128 x^2
  int16_t slope_weight;      // 128 x
};

// The eighths and the twelfths of a lag.
constexpr ParabolaPlace kPlaces[] = {
    {120, 32, 64},   {140, 44, 75},   {150, 50, 80},   {160, 57, 85},   {180, 72, 96},   {200, 89, 107},
    {210, 98, 112},  {220, 108, 117}, {240, 128, 128}, {260, 150, 139}, {270, 162, 144}, {280, 174, 149},
    {300, 200, 160}, {320, 228, 171}, {330, 242, 176}, {340, 257, 181}, {360, 288, 192},
};

/// The entries of kPlaces that lie one input sample apart.
std::span<const uint8_t> PlacesFor(int multiplier) {
  // Entry 8 of kPlaces is the middle point. kQuarters, for example, picks the positions 120, 180,
  // 240, 300 and 360, which are 60 apart.
  static constexpr uint8_t kHalves[] = {0, 8, 16};
  static constexpr uint8_t kQuarters[] = {0, 4, 8, 12, 16};
  static constexpr uint8_t kEighths[] = {0, 2, 4, 6, 8, 10, 12, 14, 16};
  static constexpr uint8_t kTwelfths[] = {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16};
  switch (multiplier) {
    case 1:
      return kHalves;
    case 2:
      return kQuarters;
    case 4:
      return kEighths;
    default:
      return kTwelfths;
  }
}

}  // namespace

bool CanDecimateTo4k(int sample_rate_hz) { return FindFilter(sample_rate_hz) != nullptr; }

int ts_DecimateTo4k(const int16_t* signal, int length, int output_length, int sample_rate_hz, bool compensate,
                    int16_t* output) {
  const DecimationFilter* filter = FindFilter(sample_rate_hz);
  if (!filter || length < filter->taps) return -1;
  // The filter looks back over taps - 1 samples, so the input pointer starts that far in and the
  // length shrinks to match.
  const int history = filter->taps - 1;
  return vozerididozirar::SigLib_DownsampleFast(signal + history, length - history, output, output_length,
                                                filter->coefficients_q12.data(), filter->taps,
                                                2 * (sample_rate_hz / 8000), compensate ? filter->delay : 0);
}

void ts_FindPitchPeak(int16_t* values, int count, int peaks, int multiplier, int* indices, int16_t* peak_values) {
  // With a single peak all `count` values are searched, and a peak on the last one reads
  // values[count], so the caller must provide that element.
  const int searched = peaks == 1 ? count : count - 1;  // The last of them needs a neighbour.
  for (int peak = 0; peak < peaks; ++peak) {
    const int lag = vozerididozirar::SigLib_MaxIndexInt16(values, searched);
    indices[peak] = lag;
    // There is no left neighbour to fit a parabola through, and lag 0 is 0 in the finer unit as
    // well.
    if (lag == 0) {
      peak_values[peak] = values[0];
    } else if (lag == searched - 1 && values[lag] <= values[lag + 1]) {
      // Still rising at the end, so there is no top to fit.
      peak_values[peak] = Wrap16((values[lag] + values[lag + 1]) >> 1);
      // Half a lag further on, in units of 2 * multiplier to a lag: lag 10 with a multiplier of 2
      // gives 42, midway between 40 and 44.
      indices[peak] = (2 * lag + 1) * multiplier;
    } else {
      // indices[peak] must already hold the coarse lag, as the call reads it and replaces it with
      // the fine one.
      ts_RefinePeak(values + lag - 1, multiplier, &indices[peak], &peak_values[peak]);
    }
    // Blanks up to two entries on either side, so the next round cannot pick the same peak again.
    // This overwrites the caller's array, and must come after the fit, which reads the neighbours.
    if (peaks > 1) std::fill(values + std::max(lag - 2, 0), values + std::min(lag + 3, count), 0);
  }
}

void ts_RefinePeak(const int16_t* points, int multiplier, int* index, int16_t* value) {
  const std::span<const uint8_t> places = PlacesFor(multiplier);
  const auto place = [&](int offset) { return kPlaces[places[multiplier + offset]]; };
  // With x = 0 at points[0], the parabola through the three points is points[0] + slope * x / 2 +
  // curvature * x^2 / 2.
  const int32_t slope = -3 * points[0] + 4 * points[1] - points[2];
  const int32_t curvature = points[0] - 2 * points[1] + points[2];

  // The top lies at position 120 * slope / -curvature. It is compared, without dividing, with the borders between
  // neighbouring input samples.
  const int32_t top = 120 * slope;
  const int32_t step = place(0).position - place(-1).position;
  const int32_t lower_border = (place(0).position + place(-1).position) / 2;
  // Multiplying by -curvature keeps the comparisons the right way round only while it is not
  // negative, so the middle point must be at least as high as its neighbours.
  const auto border_below = [&](int offset) { return -curvature * (lower_border + offset * step); };

  int offset = 0;
  if (top < border_below(0)) {
    for (offset = -1; offset > -multiplier && top <= border_below(offset);) --offset;
  } else if (top > border_below(1)) {
    for (offset = 1; offset < multiplier && top >= border_below(offset + 1);) ++offset;
  }

  *index = 2 * multiplier * *index + offset;
  // The points 0, 100 and 50 give a slope of 350 and a curvature of -150, so the top is at
  // position 280. With a multiplier of 2 that is nearest to 300, offset 1, and the value is (-150
  // * 200 + 350 * 160) / 256 = 101.
  const int32_t value_q8 =
      curvature * place(offset).curvature_weight + slope * place(offset).slope_weight + 256 * points[0];
  *value = offset == 0 ? points[1] : Wrap16(value_q8 / 256);
}

// Reads as far back as signal[-max_lag], so that much history must precede the pointer. An empty
// lag range gives -1.
int ts_LeastDistortionLag(const int16_t* signal, int min_lag, int max_lag, int length, int32_t* distortion) {
  int best_lag = -1;
  *distortion = kInt32Max;
  for (int lag = min_lag; lag <= max_lag; ++lag) {
    int64_t sum = 0;
    for (int i = 0; i < length; ++i) sum += std::abs(signal[i] - signal[i - lag]);
    // Equal sums keep the earlier, shorter lag. Sums too large for 32 bits are also dropped here,
    // so the narrowing below loses nothing.
    if (sum >= *distortion) continue;
    *distortion = static_cast<int32_t>(sum);
    best_lag = lag;
  }
  return best_lag;
}

}  // namespace varadid
