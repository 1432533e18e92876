/*
 * Turns each 10 ms frame into a windowed spectrum, scales its bins by gains and overlap-adds the
 * result back into samples. One PreNsState carries what must outlive a frame: the overlap tails,
 * the noise and echo estimators and the comfort noise seed. Both processing calls run through
 * ProcessFrame, where a null echo reference skips the echo estimate, the treble limit and the
 * comfort noise. PreNs_Init must succeed first, because until then the frame length is 0 and no
 * count is accepted.
 */
#include "preproc/noise_stage.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "preproc/band_suppressor.h"
#include "preproc/bark_filterbank.h"
#include "preproc/noise_estimator.h"
#include "preproc/rates.h"
#include "preproc/residual_echo.h"
#include "preproc/suppression_tables.h"
#include "preproc/transforms.h"
#include "preproc/vector_math.h"

namespace vozerididozirar {

using namespace preproc;

struct PreNsState {
  /// The end of the previous frame, with which the next window begins.
  using Tail = std::array<float, kMaxNsFftSize - kMaxBlock>;

  int bins() const { return fft_size / 2 + 1; }
  // 48, 96 or 192 samples at the three rates; the last of these fills a Tail exactly.
  int overlap() const { return fft_size - frame; }

  int32_t rate_hz = 0;
  int frame = 0;  ///< In samples; 0 until initialised.
  int fft_size = 0;
  NsFrame window{};
  PreFftTables fft;
  // The two input tails hold samples from before the window, while the output tail holds windowed
  // samples that still lack the next frame's share.
  Tail cleaned_tail{};
  Tail echo_tail{};
  Tail output_tail{};

  BarkFilterbank filterbank;
  NoiseEstimator noise;
  ResidualEchoEstimator residual_echo;
  BandSuppressor suppressor;

  float input_energy = 0;
  float cleaned_energy = 0;
  float echo_return_gain_db = 0;  ///< How much the echo stage has lately removed.
  uint32_t comfort_noise_seed = 0;
  bool equaliser_on = false;
};

namespace {

/// Flat, with flanks whose squares add up to 1 where two frames overlap.
void BuildWindow(PreNsState& state) {
  const int overlap = state.overlap();
  for (int i = 0; i < state.fft_size; ++i) {
    // At 16 kHz the overlap is 96, so the weight climbs over samples 0 to 95, stays 1 from 96 to
    // 160 and then falls. Sample i of one window meets sample 160 + i of the window before, where
    // the two weights are sine and cosine of the same angle.
    const int from_edge = std::min({i, state.fft_size - i, overlap});
    state.window[i] = static_cast<float>(std::sin(std::numbers::pi * from_edge / (2 * overlap)));
  }
}

// Adding the removed echo back to the cleaned samples recovers the input of the echo stage. The
// tiny power keeps the logarithms finite, so silence in both gives 0 dB.
void TrackEchoReturn(PreNsState& state, const int16_t* cleaned, const int16_t* removed_echo) {
  NsFrame samples;
  std::copy_n(cleaned, state.frame, samples.begin());
  const float cleaned_energy = Energy(samples.data(), state.frame);
  for (int i = 0; i < state.frame; ++i) samples[i] += removed_echo[i];
  const float input_energy = Energy(samples.data(), state.frame);
  state.cleaned_energy = Smooth(state.cleaned_energy, cleaned_energy, 0.7f);
  state.input_energy = Smooth(state.input_energy, input_energy, 0.7f);
  state.echo_return_gain_db = PowerToDb(state.input_energy + kTinyPower) - PowerToDb(state.cleaned_energy + kTinyPower);
}

/// Writes the spectrum of `tail` followed by one frame of `samples`, and returns its bin powers.
BinValues Analyse(PreNsState& state, const int16_t* samples, PreNsState::Tail& tail, NsFrame& spectrum) {
  const int overlap = state.overlap();
  std::copy_n(tail.begin(), overlap, spectrum.begin());
  std::copy_n(samples, state.frame, spectrum.begin() + overlap);
  // The newest samples are saved before the window below alters them, since the next frame weights
  // them differently. At 16 kHz these are samples 160 to 255.
  std::copy_n(spectrum.begin() + state.frame, overlap, tail.begin());
  for (int i = 0; i < state.fft_size; ++i) spectrum[i] *= state.window[i];
  PreNsFft_Forward(&state.fft, spectrum.data(), spectrum.data(), state.fft_size);
  BinValues power{};
  PowerSpectrum(spectrum.data(), state.fft_size, power.data());
  return power;
}

// The floor is updated last because it takes the echo verdict of this very frame.
void EstimateResidualEcho(PreNsState& state, const int16_t* removed_echo, const BinValues& cleaned_power) {
  NsFrame spectrum;
  const BinValues removed_power = Analyse(state, removed_echo, state.echo_tail, spectrum);
  state.residual_echo.Update(cleaned_power, removed_power, state.noise.noise());
  state.noise.UpdateFloor(state.residual_echo.echo_present());
}

// Without a reference the echo bands are zero, as the residual would stem from an older frame.
BinValues ComputeGains(PreNsState& state, const BinValues& power, bool has_echo_reference) {
  const BarkFilterbank& filterbank = state.filterbank;
  const BandPowers powers = {
      .signal = filterbank.ToBands(power),
      .noise = filterbank.ToBands(state.noise.noise()),
      .floor_noise = filterbank.ToBands(state.noise.floor_noise()),
      .echo = has_echo_reference ? filterbank.ToBands(state.residual_echo.residual()) : BandValues{}};
  return filterbank.ToBins(state.suppressor.ComputeGains(powers, has_echo_reference));
}

/// A speaker's distortion puts echo into the treble that no linear filter predicts. So while echo is being removed, or
/// the low bins are shut, the treble opens no further than they do.
void LimitHighBand(const PreNsState& state, BinValues& gains) {
  constexpr float kEchoReturnDb = 3.5f;
  constexpr float kShutGain = 0.0562f;  // -25 dB
  // Each bin is 62.5 Hz wide at all three rates. At 32 kHz bins 2 to 15 are averaged and the limit
  // starts at 1000 Hz; at the lower rates it is bins 0 to 11 and 750 Hz.
  const auto [first_low, first_high] = state.rate_hz > 16000 ? std::pair{2, 16} : std::pair{0, 12};
  const int low_bins = first_high - first_low;
  const float low_gain = Sum(&gains[first_low], low_bins) / static_cast<float>(low_bins);
  // A low gain of 0.05 is under the threshold, so a treble gain of 0.8 drops to 0.05 while one of
  // 0.02 stays.
  if (state.echo_return_gain_db > kEchoReturnDb || low_gain < kShutGain) {
    for (int k = first_high; k < state.bins(); ++k) gains[k] = std::min(gains[k], low_gain);
  }
}

void ApplyGains(const PreNsState& state, const float* gains, NsFrame& spectrum) {
  ScaleBins(spectrum.data(), state.fft_size, gains);
  spectrum[0] = 0;  // No DC.
}

/// Where echo has shut a bin further than noise alone would have, this puts the room's sound back.
void AddComfortNoise(PreNsState& state, const BinValues& gains, NsFrame& spectrum) {
  // Half the decibels, converted as a power, give an amplitude gain, which is what `gains` holds.
  const float noise_gain = DbToPower(kNoiseSuppressionDb / 2);
  const BinValues& floor_noise = state.noise.floor_noise();
  uint32_t seed = state.comfort_noise_seed;
  // The first and last bins have no pair of their own at 2k and 2k + 1; at 32 kHz the last one
  // would index past the array.
  for (int k = 1; k < state.bins() - 1; ++k) {
    // The mask leaves 31 bits, so the shift by 24 below yields an index from 0 to 127.
    seed = (seed * 69069 + 1) & 0x7FFFFFFF;
    const std::complex<float> phase = kComfortNoisePhases[seed >> 24];
    // Only the shortfall is filled: with a noise gain of 0.2, a bin at 0.05 gets the factor 0.15
    // and a bin at 0.3 gets nothing.
    const float amplitude = 0.5f * std::sqrt(floor_noise[k]) * std::max(noise_gain - gains[k], 0.0f);
    spectrum[2 * k] += amplitude * phase.real();
    spectrum[2 * k + 1] -= amplitude * phase.imag();
  }
  state.comfort_noise_seed = seed;
}

void Synthesise(PreNsState& state, NsFrame& spectrum, int16_t* out) {
  const int overlap = state.overlap();
  float* const samples = spectrum.data();
  PreNsFft_Inverse(&state.fft, samples, samples, state.fft_size);
  // The window is applied a second time, which squares the flanks so that overlapping frames add
  // up to full level.
  for (int i = 0; i < state.fft_size; ++i) samples[i] *= state.window[i];
  for (int i = 0; i < overlap; ++i) samples[i] += state.output_tail[i];
  std::copy_n(samples + state.frame, overlap, state.output_tail.begin());
  TruncateToSamples(samples, state.frame, out);
}

/// `removed_echo` is null without an echo reference.
void ProcessFrame(PreNsState& state, const int16_t* cleaned, const int16_t* removed_echo, int16_t* out) {
  const bool has_echo_reference = removed_echo != nullptr;
  NsFrame spectrum;
  // The whole input is read here, before Synthesise writes, so `out` may be the input buffer.
  const BinValues power = Analyse(state, cleaned, state.cleaned_tail, spectrum);
  state.noise.Update(power);
  if (has_echo_reference) EstimateResidualEcho(state, removed_echo, power);

  BinValues gains = ComputeGains(state, power, has_echo_reference);
  if (has_echo_reference) LimitHighBand(state, gains);
  ApplyGains(state, gains.data(), spectrum);
  if (has_echo_reference) AddComfortNoise(state, gains, spectrum);
  // Following the comfort noise, the curve shapes that noise too.
  if (state.equaliser_on) ApplyGains(state, kEqualiserCurve.data(), spectrum);
  Synthesise(state, spectrum, out);
}

// The test for a positive count matters before initialisation, when a count of 0 would equal the
// frame length.
bool IsOneFrame(const PreNsState& state, int count) { return count > 0 && count == state.frame; }

}  // namespace

int PreNs_Create(PreNsState** state) {
  if (state == nullptr) return -1;
  *state = new (std::nothrow) PreNsState;
  return *state != nullptr ? 0 : -1;
}

int PreNs_Free(PreNsState* state) {
  delete state;
  return 0;
}

int PreNs_Init(PreNsState* state, int32_t rate_hz) {
  *state = {};
  const RateLayout* layout = FindRateLayout(rate_hz);
  // Returning here leaves `frame` at 0, which makes later processing calls refuse their input.
  if (layout == nullptr || PreNsFft_Setup(&state->fft, layout->noise_fft_size) != 0) return -1;
  state->rate_hz = rate_hz;
  state->frame = layout->block;
  state->fft_size = layout->noise_fft_size;
  BuildWindow(*state);
  state->filterbank = BarkFilterbank(rate_hz, state->bins());
  state->noise = NoiseEstimator(rate_hz, state->bins());
  state->residual_echo = ResidualEchoEstimator(state->bins());
  return 0;
}

int PreNs_Process(PreNsState* state, const int16_t* cleaned, const int16_t* removed_echo, int16_t* out, int count) {
  if (!IsOneFrame(*state, count)) return -1;
  // Must come first, since LimitHighBand reads the gain computed here.
  TrackEchoReturn(*state, cleaned, removed_echo);
  ProcessFrame(*state, cleaned, removed_echo, out);
  return 0;
}

int PreNs_ProcessNoReference(PreNsState* state, const int16_t* in, int16_t* out, int count) {
  if (!IsOneFrame(*state, count)) return -1;
  ProcessFrame(*state, in, nullptr, out);
  return 0;
}

int PreNs_EchoFlag(const PreNsState* state) { return state->residual_echo.echo_present() ? 1 : 0; }

// The rate is 0 before PreNs_Init, and that call also clears the switch, so this has to follow it.
void PreNs_EnableEq(PreNsState* state) { state->equaliser_on = state->rate_hz == 16000; }

void PreNs_NotifyDelayChange(PreNsState* state) { state->residual_echo.NotifyDelayChange(); }

int PreNs_GetVersion(char* buffer, int16_t size) {
  static constexpr char kVersion[] = "Ns V2.";
  // The array size includes the terminator, so the six characters need a buffer of 7.
  if (buffer == nullptr || size < std::ssize(kVersion)) return -1;
  std::ranges::copy(kVersion, buffer);
  return 0;
}

}  // namespace vozerididozirar
