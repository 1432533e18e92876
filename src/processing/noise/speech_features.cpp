/*
 * Measures three signs of speech in a spectrum and turns each into an indicator in Q14. Update
 * refreshes a feature's value frame by frame, histograms gather such values over a period, and
 * Tune empties them to move the thresholds. IndicatorQ14 passes the distance between value and
 * threshold through a shared sigmoid, giving 8192 on the threshold, less for noise and more for
 * speech. DifferenceFeature::Tune also has to be told whether the period fluctuated, the answer
 * that LikelihoodFeature::Tune returns.
 */
#include "processing/noise/speech_features.h"

#include <cstdlib>

namespace vozerididozirar::fixed_ns {
namespace {

/// A peak must hold 30% of a period's frames to be believed.
constexpr int32_t kLeastPeakWeight = 154;

/// A smooth step from 0 to 1, at `distance_q14` from its middle on the side of speech or of noise.
int32_t SigmoidQ14(uint64_t distance_q14, bool speech, int32_t rounding = 0) {
  static constexpr int16_t kUpperHalfQ14[] = {0,    2017, 3809, 5227, 6258, 6963, 7424, 7718, 7901,
                                              8014, 8084, 8126, 8152, 8168, 8177, 8183, 8187};
  // The whole part of the distance picks a table entry and the rest interpolates to the next. A
  // distance of 1.5 (24576) gives 2017 + 896 = 2913, so 11105 for speech and 5279 for noise.
  const uint64_t index = distance_q14 >> 14;
  int32_t rise = kOneQ14 / 2;
  // From a distance of 16 on there is no next entry, and the result is exactly 0 or 16384.
  if (index + 1 < std::size(kUpperHalfQ14)) {
    const auto fraction = static_cast<int32_t>(distance_q14 & (kOneQ14 - 1));
    rise = kUpperHalfQ14[index] + ((fraction * (kUpperHalfQ14[index + 1] - kUpperHalfQ14[index]) + rounding) >> 14);
  }
  return kOneQ14 / 2 + (speech ? rise : -rise);
}

/// The natural logarithm of a Q11 value in Q12, by a parabola per octave.
int32_t LogQ12(uint32_t value_q11) {
  constexpr int32_t kLn2Q8 = 178;
  const int zeros = NormU32(value_q11);
  // The 12 bits below the leading one are the position within the octave. The value must not be 0;
  // prior terms are at least 1.0.
  const auto fraction = static_cast<int32_t>(((value_q11 << zeros) >> 19) & 0xFFF);
  const int32_t parabola_q12 = ((fraction * fraction * -43) >> 19) + ((fraction * 5412) >> 12) + 37;
  return ((parabola_q12 + ((31 - 11 - zeros) << 12)) * kLn2Q8) >> 8;
}

/// What is left of the magnitudes' variance after their regression on the pause magnitudes.
uint32_t UnexplainedVariance(const Spectrum& spectrum, const PerBin<int32_t>& pauses) {
  const int bins = spectrum.sizes.bins();
  // Sums over 2^(stages - 1) + 1 bins are divided by 2^(stages - 1), so that a shift will do.
  const int mean_shift = spectrum.sizes.stages - 1;
  int64_t pause_sum = 0;
  int32_t highest = 0;
  int32_t lowest = pauses[0];
  for (int bin = 0; bin < bins; ++bin) {
    pause_sum += pauses[bin];
    highest = std::max(highest, pauses[bin]);
    lowest = std::min(lowest, pauses[bin]);
  }
  const int32_t pause_mean = Saturate32(pause_sum >> mean_shift);
  const auto mean = static_cast<int32_t>(spectrum.sum >> mean_shift);
  const int32_t spread = std::max(highest - pause_mean, pause_mean - lowest);
  // Trims the pause deviations so that their squares fit 32 bits. The covariance is summed
  // untrimmed, which is why `shift` below has to make up for pause_shift.
  const int pause_shift = std::max(0, 10 + spectrum.sizes.stages - Norm32(spread));

  uint32_t variance = 0;
  uint64_t pause_variance = 0;
  int64_t covariance = 0;
  for (int bin = 0; bin < bins; ++bin) {
    const int32_t deviation = Wrap16(spectrum.magnitudes[bin] - mean);
    const int32_t pause_deviation = pauses[bin] - pause_mean;
    variance += deviation * deviation;
    covariance += int64_t{pause_deviation} * deviation;
    pause_variance += (pause_deviation >> pause_shift) * (pause_deviation >> pause_shift);
  }
  // Without any spread in the pauses, or any relation to them, nothing is explained and the whole
  // variance is left.
  if (pause_variance == 0 || covariance == 0) return variance;

  // The explained part is covariance^2 / pause variance, with the covariance brought to 16 bits.
  const uint32_t size = SaturateU32(std::abs(covariance));
  // Puts the top bit at bit 15, so that the square fits 32 bits: a size of 2^24 goes down by 9.
  const int covariance_shift = NormU32(size) - 16;
  const uint32_t size16 = ShiftLeft(size, covariance_shift);
  // Undoes both scalings, each of which enters squared. When it is negative, the divisor is
  // shifted down instead of the quotient up; a divisor that vanishes means that the explained part
  // outgrows the variance.
  const int shift = 2 * (pause_shift + covariance_shift);
  const uint32_t divisor = SaturateU32(pause_variance >> std::max(-shift, 0));
  if (divisor == 0) return 0;
  // The minimum stops rounding from pushing the unsigned difference below zero.
  return variance - std::min(variance, ShiftRight(size16 * size16 / divisor, std::max(shift, 0)));
}

}  // namespace

FeatureHistogram::Peak FeatureHistogram::MainPeak() const {
  constexpr uint32_t kNeighbourDistance = 4;
  Peak first;
  Peak second;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    // Positions are slot centres in half slots, hence odd. With strict comparisons, the lower of
    // two equal slots stays the peak.
    const Peak candidate = {2 * slot + 1, counts_[slot]};
    if (candidate.weight > first.weight) {
      second = first;
      first = candidate;
    } else if (candidate.weight > second.weight) {
      second = candidate;
    }
  }
  // Unsigned, so only a runner-up below the peak is joined.
  if (first.position - second.position < kNeighbourDistance && 2 * second.weight > first.weight) {
    // Only the slot directly below the peak qualifies, as odd positions less than 4 apart differ
    // by 2. Weights of 100 at 21 and 60 at 19 become 160 at 20.
    return {(first.position + second.position) / 2, first.weight + second.weight};
  }
  return first;
}

LikelihoodFeature::LikelihoodFeature(FrameSizes sizes)
    : sizes_(sizes), threshold_(sizes.narrow() ? 0x20000 : 212644), value_(threshold_) {}

void LikelihoodFeature::Update(const PerBin<uint32_t>& post_snr_q11, const PerBin<uint32_t>& prior_term_q11) {
  sum_q12_ = 0;
  for (int bin = 0; bin < sizes_.bins(); ++bin) {
    const uint32_t post = post_snr_q11[bin];
    const int zeros = NormU32(post);
    // The SNR is at least 1.0, so this shift is at most 9 and the capped prior term still fits 32
    // bits.
    const uint32_t divisor = ShiftLeft(prior_term_q11[bin], zeros - 11);
    // The evidence is post * (1 - 1 / term): an SNR of 4 with a term of 2 gives 8192 - 4096 =
    // 4096, or 2.0.
    const int32_t evidence_q11 = divisor == 0 ? 0 : Wrap32(post - (post << zeros) / divisor);
    // Half-way to the new ratio: the Q11 term, read as Q12, is halved already.
    int32_t& log_ratio = log_ratios_q12_[bin];
    log_ratio += evidence_q11 - (LogQ12(prior_term_q11[bin]) + log_ratio) / 2;
    sum_q12_ += log_ratio;
  }
  // The mean ratio per bin in tenths: a mean of 1.0 over 128 bins sums to 524288, and ten times
  // that shifted by 19 is 10.
  value_ = MulShiftRight32(sum_q12_, 10, sizes_.stages + 11);
}

bool LikelihoodFeature::Tune() {
  constexpr int kNoiseSlots = 10;
  constexpr int64_t kLeastFluctuation = 10240;
  int64_t noise_frames = 0;
  int64_t noise_sum = 0;
  int64_t sum = 0;
  int64_t square_sum = 0;
  for (int slot = 0; slot < FeatureHistogram::kSlots; ++slot) {
    const int64_t position = 2 * slot + 1;
    sum += histogram_[slot] * position;
    square_sum += histogram_[slot] * position * position;
    if (slot < kNoiseSlots) {
      noise_frames += histogram_[slot];
      // Stops following `sum` after the tenth slot, so it covers just the frames counted in
      // noise_frames.
      noise_sum = sum;
    }
  }
  histogram_.Clear();

  // 1.2 times the mean of the noise frames, kept within 0.2 to 1 per bin.
  const int32_t lowest = sizes_.narrow() ? 52429 : 104858;
  const int32_t highest = sizes_.narrow() ? 0x40000 : 0x80000;
  // Compares the square sum, less the noise mean times `sum`, with the limit, multiplied out to
  // avoid a division. If no frame fell in the noise slots both sides are 0 and the period counts
  // as fluctuating.
  const bool fluctuated = square_sum * noise_frames - noise_sum * sum >= kLeastFluctuation * noise_frames;
  threshold_ = highest;
  if (fluctuated && noise_frames > 0 && 6 * noise_sum <= 100 * noise_frames) {
    // A mean position of 5 is 0.25 per bin; with 8 stages this gives (30 << 17) / 25 = 157286,
    // which is 0.3 per bin. A noise mean too high for the range has kept `highest`.
    threshold_ = std::clamp(Saturate32(((6 * noise_sum) << (sizes_.stages + 9)) / noise_frames / 25), lowest, highest);
  }
  return fluctuated;
}

// Each indicator is twice as steep on the side of noise as on the side of speech.

int32_t LikelihoodFeature::IndicatorQ14() const {
  const int32_t distance = sum_q12_ - threshold_;
  const bool speech = distance >= 0;
  // Shifting by the stages makes the distance one per bin at either length. On the speech side a
  // mean of 1.0 above the threshold becomes 16, where the sigmoid ends; on the noise side 0.5 is
  // enough.
  return SigmoidQ14(ShiftLeft(std::abs(distance), (speech ? 7 : 8) - sizes_.stages), speech);
}

void FlatnessFeature::Update(const Spectrum& spectrum) {
  constexpr int32_t kSmoothingQ14 = 4915;
  const int stages = spectrum.sizes.stages;
  int32_t log_sum_q8 = 0;
  for (int bin = 1; bin < spectrum.sizes.bins(); ++bin) {
    if (spectrum.magnitudes[bin] == 0) {
      // One empty bin makes the geometric mean zero, and 0 has no logarithm, so the value just
      // decays by 30%.
      value_q10_ -= (value_q10_ * kSmoothingQ14) >> 14;
      return;
    }
    log_sum_q8 += Log2Q8(spectrum.magnitudes[bin]);
  }
  // Bin 0 is left out of both means, which leaves exactly 2^(stages - 1) bins and lets shifts do
  // the division.
  const int32_t log_mean_q8 = Log2Q8(spectrum.sum - spectrum.magnitudes[0]) - ((stages - 1) << 8);
  // The difference is the log of the flatness times the number of bins. With 128 bins, a log2 of
  // -1 is -32768 here and -131072 in Q17.
  const int32_t log_flatness_q17 = (log_sum_q8 - (log_mean_q8 << (stages - 1))) << (10 - stages);
  const int32_t mantissa_q17 = 0x20000 | (std::abs(log_flatness_q17) & 0x1FFFF);
  const int32_t flatness_q10 = ShiftRight(mantissa_q17, 7 - (log_flatness_q17 >> 17));
  value_q10_ += ((flatness_q10 - value_q10_) * kSmoothingQ14) >> 14;
}

bool FlatnessFeature::Tune() {
  constexpr uint32_t kLowestNoisePosition = 24;
  const FeatureHistogram::Peak peak = histogram_.MainPeak();
  histogram_.Clear();
  // A weak peak, or one at too low a flatness, leaves the old threshold in force.
  if (peak.weight < kLeastPeakWeight || peak.position < kLowestNoisePosition) return false;
  threshold_ = std::clamp<int32_t>(922 * peak.position, 4096, 38912);
  return true;
}

int32_t FlatnessFeature::IndicatorQ14() const {
  // Speech has peaks and so a low flatness, which is why the sign is the reverse of the other
  // features'.
  const int32_t distance = threshold_ - value_q10_ * 400;
  const bool speech = distance >= 0;
  return SigmoidQ14((std::abs(distance) << (speech ? 4 : 5)) / 25, speech);
}

void DifferenceFeature::Update(const Spectrum& spectrum, const PerBin<int32_t>& pause_magnitudes, int frame_index) {
  constexpr uint64_t kSmoothingQ8 = 77;
  if (frame_index < kLongStartUpFrames) {
    start_up_energy_sum_ += spectrum.plain_energy();
    // A running mean over the start-up, for which the index must rise by one per call from 0.
    // Later only Renormalise moves it.
    mean_energy_ = start_up_energy_sum_ / (frame_index + 1);
  }
  period_energy_sum_ += spectrum.plain_energy();

  // A variance carries the frame's scaling twice, hence the shift by 2 * norm.
  const uint32_t difference = UnexplainedVariance(spectrum, pause_magnitudes) >> (2 * spectrum.norm);
  // The values are unsigned, so each direction has its own branch; either way 77/256 of the
  // distance is covered.
  if (difference > value_) {
    value_ += ((difference - value_) * kSmoothingQ8) >> 8;
  } else {
    value_ -= ((value_ - difference) * kSmoothingQ8) >> 8;
  }
}

void DifferenceFeature::Count() {
  if (mean_energy_ > 0) histogram_.Count(((uint64_t{value_} * 5) >> sizes_.stages) / mean_energy_);
}

bool DifferenceFeature::Tune(bool fluctuated) {
  const FeatureHistogram::Peak peak = histogram_.MainPeak();
  histogram_.Clear();
  // The threshold moves even when the peak is too light to be believed; the return value tells
  // that apart. Positions from 17 up end at 100.
  if (fluctuated) threshold_ = std::clamp<uint32_t>(6 * peak.position, 16, 100);
  // Runs whether or not the period fluctuated, since it also starts the energy sum afresh.
  Renormalise();
  return fluctuated && peak.weight >= kLeastPeakWeight;
}

/// Moves the mean energy half-way to that of the period just ended, and scales the feature with it.
void DifferenceFeature::Renormalise() {
  constexpr uint32_t kHighestValue = 0x7FFFFF;
  const uint32_t new_energy = (period_energy_sum_ / kTuningPeriodFrames + mean_energy_ + 1) / 2;
  // Scaling the value by new over old energy keeps their ratio, which is what gets counted and
  // compared, nearly unchanged.
  if (new_energy != mean_energy_ && value_ != 0 && mean_energy_ > 0) {
    // Both factors are cut to 16 bits for the product.
    const int energy_shift = std::max(16 - NormU32(new_energy), 0);
    const int value_shift = std::max(16 - NormU32(value_), 0);
    const uint32_t scaled = (new_energy >> energy_shift) * (value_ >> value_shift) / mean_energy_;
    const int shift = energy_shift + value_shift;
    // Restores the bits cut above, or takes the cap where they would no longer fit 32 bits.
    value_ = NormU32(scaled) < shift ? kHighestValue : std::min(scaled << shift, kHighestValue);
  }
  mean_energy_ = new_energy;
  period_energy_sum_ = 0;
}

int32_t DifferenceFeature::IndicatorQ14() const {
  uint32_t relative = 0;
  if (value_ != 0) {
    const int wanted_shift = 20 - sizes_.stages;
    // The value is shifted as far as it has room, and the rest comes off the divisor. If that
    // leaves no divisor, the ratio counts as very large, so as speech.
    const int shift = std::min(wanted_shift, NormU32(value_));
    const uint32_t divisor = mean_energy_ >> (wanted_shift - shift);
    relative = divisor == 0 ? kInt32Max : (value_ << shift) / divisor;
  }
  // A threshold of 50 becomes 262144, or 16 in Q14, so a value of 0 then gives an indicator of
  // exactly 0.
  const uint32_t threshold = (threshold_ << 17) / 25;
  const bool speech = Wrap32(relative - threshold) >= 0;
  return SigmoidQ14(speech ? (relative - threshold) >> 1 : threshold - relative, speech, /*rounding=*/kOneQ14 / 2);
}

}  // namespace vozerididozirar::fixed_ns
