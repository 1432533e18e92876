/*
 * Turns a frame's spectrum and signal-to-noise ratios into a chance of no speech for each bin.
 * Update refreshes the features, tunes them from time to time, folds their indicators into one
 * smoothed prior for the frame, and combines that prior with each bin's log likelihood ratio. The
 * prior and the right to vote carry over from frame to frame.
 */
#include "processing/noise/speech_probability.h"

namespace vozerididozirar::fixed_ns {
namespace {

/// e^x in Q8, by a parabola per octave.
int32_t ExpQ8(int32_t x_q12) {
  constexpr int32_t kLog2OfEQ14 = 23637;
  const int32_t log2_q12 = MulShiftRight32(x_q12, kLog2OfEQ14, 14);
  // The floor of -8 keeps the shift by 8 + whole from going negative. For x = 1 (4096) the
  // logarithm is 5909, so whole is 1, the rise 1464 and the result 512 + 183 = 695, or 2.71.
  const int whole = std::max(log2_q12 >> 12, -8);
  const int32_t fraction = log2_q12 & 0xFFF;
  const int32_t rise_q12 = ((fraction * fraction * 44) >> 19) + ((fraction * 84) >> 7);
  return (1 << (8 + whole)) + ShiftLeft(rise_q12, whole - 4);
}

/// Bayes' rule: prior / (prior + (1 - prior) * likelihood ratio).
uint16_t NonSpeechQ8(int32_t prior_q14, int32_t log_ratio_q12) {
  // From 65301 on, ExpQ8 would have to compute 1 << 31, which does not fit.
  constexpr int32_t kCertainSpeechQ12 = 65300;
  if (prior_q14 <= 0 || log_ratio_q12 >= kCertainSpeechQ12) return 0;

  const int32_t ratio_q8 = ExpQ8(log_ratio_q12);
  const int32_t speech_prior_q14 = kOneQ14 - prior_q14;
  // The product has up to 46 - headroom bits, so at 7 the whole shift by 8 must come first to get
  // it into 31.
  const int headroom = Norm32(ratio_q8) + Norm16(Wrap16(speech_prior_q14));
  if (headroom < 7) return 0;
  const int early_shift = std::max(15 - headroom, 0);  // As much of the shift by 8 as the product needs beforehand.
  const uint32_t speech_q14 = (static_cast<uint32_t>(ratio_q8 >> early_shift) * speech_prior_q14) >> (8 - early_shift);
  return (prior_q14 << 8) / (prior_q14 + speech_q14);
}

}  // namespace

void SpeechProbability::Update(const Spectrum& spectrum, const Snr& snr, const PerBin<int32_t>& pause_magnitudes,
                               int frame_index) {
  flatness_.Update(spectrum);
  difference_.Update(spectrum, pause_magnitudes, frame_index);
  // Comes before the likelihood update, so that histogram takes the previous frame's value while
  // the other two take this frame's.
  CountOrTune();
  likelihood_.Update(snr.post, snr.prior_term);
  UpdatePrior();
  for (int bin = 0; bin < spectrum.sizes.bins(); ++bin) {
    non_speech_q8_[bin] = NonSpeechQ8(non_speech_prior_q14_, likelihood_.log_ratios_q12()[bin]);
  }
}

void SpeechProbability::CountOrTune() {
  if (++frames_since_tuning_ < kTuningPeriodFrames) {
    likelihood_.Count();
    flatness_.Count();
    difference_.Count();
    return;
  }
  frames_since_tuning_ = 0;
  flatness_votes_ = flatness_.Tune();
  difference_votes_ = difference_.Tune(/*fluctuated=*/likelihood_.Tune());
}

void SpeechProbability::UpdatePrior() {
  constexpr int32_t kVotes = 6;  // Divides evenly among one, two or three features.
  constexpr int32_t kSmoothingQ14 = 1638;
  int32_t indicators_q14 = likelihood_.IndicatorQ14();
  if (flatness_votes_) indicators_q14 += flatness_.IndicatorQ14();
  if (difference_votes_) indicators_q14 += difference_.IndicatorQ14();
  // With two voters at 16384 and 8192, each indicator counts three times: (98304 - 73728 + 3) / 6
  // = 4096, a prior of one quarter.
  const int32_t votes_each = kVotes / (1 + flatness_votes_ + difference_votes_);
  const int32_t non_speech_q14 = (kVotes * kOneQ14 - votes_each * indicators_q14 + kVotes / 2) / kVotes;
  non_speech_prior_q14_ += ((non_speech_q14 - non_speech_prior_q14_) * kSmoothingQ14) >> 14;
}

}  // namespace vozerididozirar::fixed_ns
