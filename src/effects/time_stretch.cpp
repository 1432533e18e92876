/*
 * Shortens a block of 16-bit sound by one pitch period. Run turns away blocks that are too short
 * and rates without a filter; Stretch finds the period in the first channel, compares the
 * stretches of one period before and after the split point, and leaves the decision to
 * ApplyStretch of the derived class. A block that is not stretched is still copied, so the output
 * needs room for all the input samples.
 */
#include "effects/time_stretch.h"

#include <ravoaudio/audio_accelerate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "effects/fades.h"
#include "effects/pitch_search.h"
#include "signal/siglib_lpc.h"
#include "signal/siglib_math.h"
#include "signal/siglib_vector.h"
#include "system/make_or_null.h"

namespace varadid {
namespace {

using namespace vozerididozirar;

// In samples at 4 kHz: pitches from 400 down to 68 Hz, each tried over 12.5 ms.
constexpr int kMinLag = 10;
constexpr int kMaxLag = 60;
constexpr int kLags = kMaxLag - kMinLag;
constexpr int kCorrelationLength = 50;
constexpr int kCorrelationLengthBits = 6;

// At 8000 Hz: the longest period on either side of the 15 ms point.
constexpr int kMinFrames = 239;

constexpr int32_t kSpeechEnergyThreshold = 75000;
constexpr int16_t kPeriodicCorrelationQ14 = 14746;  // 0.9

/// cross / sqrt(energy1 * energy2), from 0 to 1.
int16_t NormalisedCorrelationQ14(int32_t cross, int32_t energy1, int32_t energy2) {
  // Each energy is cut to 15 bits at most, so that the product fits into 32. Two energies of
  // 1000000 are shifted by 5 to 31250, and their root is 31250; a cross product of 900000, shifted
  // left by 14 - 5, is 460800000, and the quotient 14745 is just under 0.9.
  int shift1 = std::max(0, 16 - Norm32(energy1));
  const int shift2 = std::max(0, 16 - Norm32(energy2));
  shift1 += (shift1 + shift2) % 2;  // The root halves their sum.
  const int32_t root = SigLib_SqrtFloor(Wrap16(energy1 >> shift1) * Wrap16(energy2 >> shift2));
  const int32_t cross_q14 = std::max(0, ShiftLeft(cross, 14 - (shift1 + shift2) / 2));
  // The root is rounded down, so the quotient can come out a little above 1.
  return std::min<int16_t>(Wrap16(SigLib_DivI32ByI16(cross_q14, root)), kOneQ14);
}

}  // namespace

TimeStretchResult TimeStretch::Run(const int16_t* input, int samples, int16_t* output, int32_t* output_samples) const {
  const bool too_short = channels_ <= 0 || samples / channels_ < kMinFrames * multiplier_;
  if (!too_short && CanDecimateTo4k(sample_rate_hz_)) return Stretch(input, samples, output, output_samples);
  CopyBlock(input, samples, output, output_samples);
  return too_short ? kStretchTooShort : kNotStretched;
}

void TimeStretch::CopyBlock(const int16_t* input, int samples, int16_t* output, int32_t* output_samples) {
  if (samples > 0) std::memmove(output, input, samples * sizeof(int16_t));
  *output_samples = samples;
}

TimeStretchResult TimeStretch::Stretch(const int16_t* input, int samples, int16_t* output,
                                       int32_t* output_samples) const {
  const int length = samples / channels_;
  // Only interleaved sound needs a copy; mono is read where it lies. The one period found here
  // serves all channels, which keeps them in step.
  std::vector<int16_t> first_channel(channels_ > 1 ? length : 0);
  for (size_t i = 0; i < first_channel.size(); ++i) first_channel[i] = input[i * channels_];
  const std::span<const int16_t> signal(channels_ > 1 ? first_channel.data() : input, length);

  const int32_t peak = SigLib_MaxAbsInt16(signal.data(), length);
  const int headroom_bits = Norm32(peak * peak);
  int period = FindPeriod(signal, headroom_bits);

  // Makes room for a sum of `period` squares: a peak of 32767 leaves 1 bit free and a period of
  // 100 leaves 24, so each product gives up 31 - 1 - 24 = 6 bits.
  const int scaling = std::max(0, 31 - headroom_bits - Norm32(period));
  const int16_t* after = &signal[SplitFrames()];
  const int16_t* before = after - period;
  const int32_t energy1 = SigLib_ScaledDotProduct(before, before, period, scaling);
  const int32_t energy2 = SigLib_ScaledDotProduct(after, after, period, scaling);

  const bool active_speech = IsActiveSpeech(energy1, energy2, period, scaling);
  int16_t correlation_q14 = 0;
  if (active_speech) {
    const int32_t cross = SigLib_ScaledDotProduct(before, after, period, scaling);
    correlation_q14 = NormalisedCorrelationQ14(cross, energy1, energy2);
  } else {
    OnPassiveSpeech(length, &correlation_q14, &period);
  }
  return ApplyStretch(input, samples, period, correlation_q14, active_speech, output, output_samples);
}

// `headroom_bits` is what the largest square of a sample leaves free in 32 bits.
int TimeStretch::FindPeriod(std::span<const int16_t> signal, int headroom_bits) const {
  std::array<int16_t, kMaxLag + kCorrelationLength> signal_4k{};
  ts_DecimateTo4k(signal.data(), static_cast<int>(signal.size()), signal_4k.size(), sample_rate_hz_, true,
                  signal_4k.data());

  std::array<int16_t, kLags + 1> correlations{};  // The peak search looks one beyond the last lag.
  CorrelateLags(signal_4k.data(), headroom_bits, correlations.data());

  int beyond_min_lag = 0;
  int16_t peak_value = 0;
  ts_FindPitchPeak(correlations.data(), kLags, 1, multiplier_, &beyond_min_lag, &peak_value);
  // One lag at 4 kHz spans 2 * multiplier samples. At 16000 Hz the shortest period is 40 samples,
  // and a peak 15 lags further on, before refinement, makes it 100.
  return 2 * multiplier_ * kMinLag + beyond_min_lag;
}

void TimeStretch::CorrelateLags(const int16_t* signal_4k, int headroom_bits, int16_t* correlations) {
  std::array<int32_t, kLags> sums{};
  // The samples in front of this point are the past: the longest lag, 59, reads from index 1 on.
  const int16_t* latest = signal_4k + kMaxLag;
  SigLib_CrossCorrelation(sums.data(), latest, latest - kMinLag, kCorrelationLength, kLags,
                          Wrap16(std::max(0, kCorrelationLengthBits - headroom_bits)), -1);
  // Leaves the largest sum 14 bits at most; one of 30 bits is shifted by 16.
  const int to_14_bits = std::max(0, 17 - Norm32(SigLib_MaxAbsInt32(sums.data(), kLags)));
  SigLib_ShiftInt32ToInt16(correlations, kLags, sums.data(), to_14_bits);
}

// Compares the mean energy with eight times the threshold, undoing twice the scaling as far as the word allows.
bool TimeStretch::IsActiveSpeech(int32_t energy1, int32_t energy2, int period, int scaling) {
  constexpr int kThresholdShift = 16 - Norm32(kSpeechEnergyThreshold);
  // The sum is taken in 64 bits, as two energies can overflow 32. Without scaling, a period of 100
  // has a threshold of 1875000 here, which the two energies pass at about 120000000 together.
  const int32_t energy = Wrap32((int64_t{energy1} + energy2) / 16) >> kThresholdShift;
  const int32_t threshold = period * (kSpeechEnergyThreshold >> kThresholdShift);
  const int energy_shift = std::min(Norm32(energy), 2 * scaling);
  // Shifts that the energy has no free bits for are taken off the threshold instead.
  return ShiftLeft(energy, energy_shift) > ShiftRight(threshold, 2 * scaling - energy_shift);
}

void Accelerate::OnPassiveSpeech(int /*length*/, int16_t* correlation_q14, int* /*period*/) const {
  *correlation_q14 = 0;
}

TimeStretchResult Accelerate::ApplyStretch(const int16_t* input, int samples, int period, int16_t correlation_q14,
                                           bool active_speech, int16_t* output, int32_t* output_samples) const {
  // Quiet sound gets past this test in spite of its correlation of 0, since the limit holds for
  // speech alone.
  if (active_speech && correlation_q14 <= kPeriodicCorrelationQ14) {
    CopyBlock(input, samples, output, output_samples);
    return kNotStretched;
  }
  const int head = channels() * SplitFrames();
  CopyBlock(input, head, output, output_samples);
  // The head stays as it is, and the period is lost after it, once per channel: 240 mono samples
  // with a period of 100 become 140.
  ts_FadeOverPeriod(channels(), output, head, samples, input + head, samples - head, period);
  *output_samples = samples - channels() * period;
  return active_speech ? kStretchedSpeech : kStretchedQuiet;
}

std::unique_ptr<Accelerate> CreateAccelerate(int sample_rate_hz, int channels) {
  return MakeOrNull<Accelerate>(sample_rate_hz, channels);
}

}  // namespace varadid

int AccelerateSoundProcess(int sample_rate_hz, int channels, const int16_t* input, int input_samples, int16_t* output,
                           int32_t* output_samples) {
  if (!output_samples) return -1;
  *output_samples = 0;
  if (!input || !output || input_samples < 0) return -1;
  const varadid::Accelerate accelerate(sample_rate_hz, channels);
  // A block that is too short gives -1 too, but Run has by then copied it and set the count to its
  // full length.
  if (accelerate.Run(input, input_samples, output, output_samples) == varadid::kStretchTooShort) return -1;
  // A period is longer than 0, so an equal count means that the block was only copied.
  return *output_samples == input_samples ? 1 : 0;
}
