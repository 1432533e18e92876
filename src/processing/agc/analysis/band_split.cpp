/*
 * Splits a block of 480 samples into two bands of 240 and joins them again; a separate routine
 * halves a band's rate once more. The split high-passes the block, sends the odd and the even
 * samples through FilterChannel, and takes half the sum and half the difference of the results as
 * the bands. The join recovers both channels, gives each the all-pass filter it still lacks,
 * interleaves them and ends with two ApplySection passes. The filter memory sits in the caller's
 * states, so blocks must arrive in order, with one state for each signal.
 */
#include "processing/agc/analysis/band_split.h"

#include <algorithm>
#include <span>
#include <utility>

namespace vozerididozirar {
namespace {

constexpr int kCompositeSections = 2 * kBankSections;

template <typename T>
constexpr std::array<T, kBankSections> kUpperFactors = {static_cast<T>(0.0347), static_cast<T>(0.3826)};
template <typename T>
constexpr std::array<T, kBankSections> kLowerFactors = {static_cast<T>(0.1544), static_cast<T>(0.744)};
// The columns of backward_to_forward refer to the states of the sections in this order, so neither
// the order nor a factor can change without new matrices.
constexpr std::array<float, kCompositeSections> kCompositeFactors = {kUpperFactors<float>[0], kLowerFactors<float>[0],
                                                                     kUpperFactors<float>[1], kLowerFactors<float>[1]};

struct ChannelDesign {
  int first_sample;
  std::array<float, kBankSections> factors;
  /// What the backward filter's state, had it run on into the past, would have added to the forward filter's.
  float backward_to_forward[kBankSections][kCompositeSections];
};

constexpr ChannelDesign kUpper = {1,
                                  kUpperFactors<float>,
                                  {{-0.00158678506f, 0.00127157815f, -0.00104805673f, 0.00084837248f},
                                   {0.00134467983f, -0.00107756549f, 0.00088814793f, -0.00071893073f}}};
constexpr ChannelDesign kLower = {0,
                                  kLowerFactors<float>,
                                  {{-0.00170686042f, 0.00136780110f, -0.00112736532f, 0.00091257055f},
                                   {0.00103094282f, -0.00082615077f, 0.00068092756f, -0.00055119165f}}};

/// 1 + (c1 / z + c2 / z^2) / (1 + a1 / z + a2 / z^2).
struct Section {
  float c1, c2, a1, a2;
};

// The numerator is the denominator plus c1 and c2: here 1 - 1.99997786 / z + 0.99999998 / z^2,
// nearly a double zero at 1. A constant input settles at about 0.025 of its level.
constexpr Section kInputHighPass = {-0.05101826f, 0.05015484f, -1.9489596f, 0.94984514f};
// Each has a double zero at 0.99. Together they take back half of the input high-pass's phase shift.
constexpr Section kOutputSections[] = {{0.017010493f, -0.017042045f, -1.9970105f, 0.997142f},
                                       {0.006452945f, -0.0066243554f, -1.9864529f, 0.9867244f}};

void ApplySection(const Section& section, std::span<float> samples, std::array<float, 2>& state) {
  for (float& sample : samples) {
    const float x = sample;
    sample = x + section.c1 * state[0] + section.c2 * state[1];
    // The list is evaluated in full before the assignment, so the old state[0] moves on to
    // state[1].
    state = {x - section.a1 * state[0] - section.a2 * state[1], state[0]};
  }
}

template <typename T>
T AllPass(T x, const T* factors, int sections, T* states) {
  // Each section computes (factor + 1 / z) / (1 + factor / z) with a single state. With a factor
  // of 0.5, an impulse of 1 gives 0.5 and leaves 1 - 0.5 * 0.5 = 0.75, which is the next output.
  for (int j = 0; j < sections; ++j) {
    const T y = states[j] + factors[j] * x;
    states[j] = x - factors[j] * y;
    x = y;
  }
  return x;
}

template <size_t kSections>
void AllPass(std::span<float> samples, const std::array<float, kSections>& factors,
             std::array<float, kSections>& states) {
  SpeechAnalysis_AllPassCascadeFloat(samples.data(), factors.data(), static_cast<int>(samples.size()), kSections,
                                     states.data());
}

using FloatBand = std::array<float, kSpeechBandSamples>;

struct FilteredChannel {
  FloatBand equalised;
  FloatBand look_ahead;
};

FilteredChannel FilterChannel(const float* block, const ChannelDesign& design, AnalysisBankState::Channel& state) {
  FilteredChannel result;
  for (int k = 0; k < kSpeechBandSamples; ++k) result.look_ahead[k] = block[2 * k + design.first_sample];

  // Running backwards through the filters of both channels cancels the phase that the split and the join will add.
  FloatBand reversed;
  std::ranges::reverse_copy(result.look_ahead, reversed.begin());
  std::array<float, kSpeechLookAhead> earlier = state.last_samples;
  // Saved before the filter runs in place, because the next block needs these samples unfiltered.
  std::copy_n(reversed.begin(), kSpeechLookAhead, state.last_samples.begin());

  std::array<float, kCompositeSections> backward{};
  AllPass(reversed, kCompositeFactors, backward);
  // This needs the backward state as it stands at the block's oldest sample, so it comes before
  // `earlier` goes through and changes it.
  for (int k = 0; k < kBankSections; ++k) {
    for (int n = 0; n < kCompositeSections; ++n) state.forward[k] += design.backward_to_forward[k][n] * backward[n];
  }
  // `backward` carries over, so these 24 samples are filtered with the whole of this block as
  // their future.
  AllPass(earlier, kCompositeFactors, backward);

  // The newest samples have seen too little of the future: the next block does them again.
  const auto after_earlier = std::reverse_copy(earlier.begin(), earlier.end(), result.equalised.begin());
  // The 24 earlier samples and the oldest 216 of this block make up 240, which is where the delay
  // of 24 comes from.
  std::reverse_copy(reversed.begin() + kSpeechLookAhead, reversed.end(), after_earlier);
  AllPass(result.equalised, design.factors, state.forward);
  AllPass(result.look_ahead, design.factors, state.look_ahead);
  return result;
}

}  // namespace

void SpeechAnalysis_AllPassCascadeFloat(float* samples, const float* factors, int length, int sections, float* states) {
  for (int i = 0; i < length; ++i) samples[i] = AllPass(samples[i], factors, sections, states);
}

void SpeechAnalysis_InitBank(AnalysisBankState* state) { *state = {}; }

void SpeechAnalysis_SplitBands(const float* input, float* low, float* high, double* low_look_ahead,
                               double* high_look_ahead, AnalysisBankState* state) {
  std::array<float, kSpeechBlockSamples> block;
  std::copy_n(input, block.size(), block.begin());
  ApplySection(kInputHighPass, block, state->high_pass);

  const FilteredChannel upper = FilterChannel(block.data(), kUpper, state->upper);
  const FilteredChannel lower = FilterChannel(block.data(), kLower, state->lower);
  // Where the channels agree, the low band gets their common value and the high band gets 0; where
  // they are opposite, it is the other way round.
  for (int k = 0; k < kSpeechBandSamples; ++k) {
    low[k] = 0.5f * (upper.equalised[k] + lower.equalised[k]);
    high[k] = 0.5f * (upper.equalised[k] - lower.equalised[k]);
    low_look_ahead[k] = 0.5f * (upper.look_ahead[k] + lower.look_ahead[k]);
    high_look_ahead[k] = 0.5f * (upper.look_ahead[k] - lower.look_ahead[k]);
  }
}

void SpeechAnalysis_InitJoinState(SynthesisBankState* state) { *state = {}; }

void SpeechAnalysis_JoinBands(const float* low, const float* high, float* output, SynthesisBankState* state) {
  // Each channel now takes the other's filter.
  for (int k = 0; k < kSpeechBandSamples; ++k) {
    // low - high is the lower channel again, and low + high the upper one. `output` is written
    // while the bands are still being read, so it must not overlap them.
    output[2 * k] = AllPass(low[k] - high[k], kUpper.factors.data(), kBankSections, state->even.data());
    output[2 * k + 1] = AllPass(low[k] + high[k], kLower.factors.data(), kBankSections, state->odd.data());
  }
  for (size_t i = 0; i < std::size(kOutputSections); ++i) {
    ApplySection(kOutputSections[i], {output, kSpeechBlockSamples}, state->output_sections[i]);
  }
}

void SpeechAnalysis_Decimate(const SpeechBand& input, double* output, DecimatorState* state) {
  for (size_t n = 0; n < input.size() / 2; ++n) {
    // Each even sample is paired with the odd one before it, and the last odd sample waits in
    // `delayed` for the next block. A steady 1 settles at 1 + 1 = 2.
    const double older = std::exchange(state->delayed, input[2 * n + 1]);
    output[n] = AllPass(older, kLowerFactors<double>.data(), kBankSections, state->lower.data()) +
                AllPass(input[2 * n], kUpperFactors<double>.data(), kBankSections, state->upper.data());
  }
}

}  // namespace vozerididozirar
