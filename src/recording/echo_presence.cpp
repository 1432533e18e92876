#include "recording/echo_presence.h"

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

#include "system/freed_by.h"
#include "system/make_or_null.h"

namespace varadid {
namespace {

constexpr int kBlock = kEchoPresenceBlockSamples;
constexpr int kBlockMs = 1000 * kBlock / kEchoPresenceRateHz;
constexpr int kFftSize = 2 * kBlock;
constexpr int kBins = kFftSize / 2 + 1;
constexpr int kFirstBin = 9;   // 281 Hz.
constexpr int kLastBin = 171;  // 5344 Hz.
constexpr int kAnalysedBlocks = 60'000 / kBlockMs;
constexpr int kStableBlocks = 19;
constexpr double kEchoShare = 0.3;

using Bins = std::array<double, kBins>;

struct Spectrum {
  Bins re{};
  Bins im{};
};

constexpr double Smooth(double old_value, double new_value) { return 0.9 * old_value + (1 - 0.9) * new_value; }

/// The square root of a periodic Hann window.
const std::array<double, kFftSize>& Window() {
  static const auto window = [] {
    std::array<double, kFftSize> values{};
    for (int n = 0; n < kFftSize; ++n) values[n] = std::sin(std::numbers::pi * n / kFftSize);
    return values;
  }();
  return window;
}

struct EchoPresenceActivityState {
  double floor;
  double entropy_threshold = 5.0;  // A flat spectrum has ln 257 = 5.55.
  int hangover = 0;
};

/// Speech has a peaked spectrum, so a low entropy; silence and steady hiss have a flat one.
bool EchoPresence_SpectralActivity(EchoPresenceActivityState& state, const Bins& power) {
  constexpr int kHangoverBlocks = 5;
  double sum = 0;
  for (const double bin : power) sum += std::max(bin, state.floor);
  double entropy = 0;
  for (const double bin : power) {
    const double share = std::max(bin, state.floor) / sum;
    entropy -= share * std::log(share);
  }
  state.hangover = entropy < state.entropy_threshold ? kHangoverBlocks : std::max(state.hangover - 1, 0);
  return state.hangover > 0;
}

/// One of the two inputs, up to its spectrum and activity.
struct Signal {
  explicit Signal(double power_floor) : activity{.floor = power_floor} {}

  void AnalyzeBlock(kiss_fftr_state* fft) {
    constexpr double kToUnitScale = 1.0 / 32768;
    const auto& window = Window();
    std::array<float, kFftSize> frame;
    for (int n = 0; n < kFftSize; ++n) frame[n] = static_cast<float>(window[n] * samples[n] * kToUnitScale);
    std::copy_n(samples.begin() + kBlock, kBlock, samples.begin());

    std::array<kiss_fft_cpx, kBins> bins;
    kiss_fftr(fft, frame.data(), bins.data());
    for (int b = 0; b < kBins; ++b) {
      spectrum.re[b] = bins[b].r;
      spectrum.im[b] = bins[b].i;
      power[b] = spectrum.re[b] * spectrum.re[b] + spectrum.im[b] * spectrum.im[b];
    }
    active = EchoPresence_SpectralActivity(activity, power);
  }

  std::array<int16_t, kFftSize> samples{};  // The previous block, then the one being collected.
  Spectrum spectrum;
  Bins power{};
  EchoPresenceActivityState activity;
  bool active = false;
};

/// What is remembered of one block of the first signal.
struct Slot {
  Spectrum spectrum;
  Bins smoothed_power{};
  bool active = false;
};

/// Counts echo blocks, but only those of a stretch in which the best delay held still for long enough.
struct EchoTally {
  void Add(int best_delay, bool echo) {
    if (best_delay != last_delay) {
      last_delay = best_delay;
      stable_blocks = pending_blocks = 0;
      return;
    }
    pending_blocks += echo;
    if (++stable_blocks < kStableBlocks) return;
    echo_blocks += pending_blocks;
    pending_blocks = 0;
  }

  int last_delay = 0;
  int stable_blocks = 0;
  int pending_blocks = 0;
  int echo_blocks = 0;
};

void FreeFft(kiss_fftr_state* fft) { kiss_fftr_free(fft); }

}  // namespace

struct EchoPresenceDetector {
  explicit EchoPresenceDetector(int delay_count)
      : delays(delay_count),
        slots(new (std::nothrow) Slot[delay_count]),
        cross_spectra(new (std::nothrow) Spectrum[delay_count]) {}

  Slot& SlotAt(int delay) const { return slots[(current_slot + delays - delay) % delays]; }

  const int delays;
  const std::unique_ptr<Slot[]> slots;              // A ring.
  const std::unique_ptr<Spectrum[]> cross_spectra;  // Smoothed, one for each delay.
  const vozerididozirar::FreedBy<kiss_fftr_state, FreeFft> fft{kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr)};
  Signal first{0.01};
  Signal second{0.001};
  Bins second_smoothed_power{};
  int current_slot = 0;
  int fill = 0;
  int block_counter = 0;
  int counted_blocks = 0;
  EchoTally tally;
};

namespace {

void RememberBlock(EchoPresenceDetector& detector) {
  Slot& slot = detector.SlotAt(0);
  const Slot& previous = detector.SlotAt(1);
  slot.spectrum = detector.first.spectrum;
  slot.active = detector.first.active;
  for (int b = 0; b < kBins; ++b) {
    slot.smoothed_power[b] = Smooth(previous.smoothed_power[b], detector.first.power[b]);
    detector.second_smoothed_power[b] = Smooth(detector.second_smoothed_power[b], detector.second.power[b]);
  }
}

/// Updates the cross-spectrum of one delay, and gives the sum of its coherence over the bins.
double UpdateCoherence(EchoPresenceDetector& detector, int delay) {
  const Slot& slot = detector.SlotAt(delay);
  const Spectrum& first = slot.spectrum;
  const Spectrum& second = detector.second.spectrum;
  Spectrum& cross = detector.cross_spectra[delay];
  double sum = 0;
  for (int b = kFirstBin; b <= kLastBin; ++b) {
    cross.re[b] = Smooth(cross.re[b], second.re[b] * first.re[b] + second.im[b] * first.im[b]);
    cross.im[b] = Smooth(cross.im[b], second.re[b] * first.im[b] - second.im[b] * first.re[b]);
    sum += (cross.re[b] * cross.re[b] + cross.im[b] * cross.im[b]) /
           (slot.smoothed_power[b] * detector.second_smoothed_power[b] + 1e-10);
  }
  return sum;
}

int FindBestDelay(EchoPresenceDetector& detector) {
  int best_delay = 0;
  double best_coherence = 0;
  for (int delay = 0; delay < detector.delays; ++delay) {
    const double coherence = UpdateCoherence(detector, delay);
    if (coherence > best_coherence) {
      best_coherence = coherence;
      best_delay = delay;
    }
  }
  return best_delay;
}

void EchoPresence_Process(EchoPresenceDetector& detector) {
  detector.second.AnalyzeBlock(detector.fft.get());
  detector.first.AnalyzeBlock(detector.fft.get());
  RememberBlock(detector);

  const int best_delay = FindBestDelay(detector);
  const bool source_was_active = detector.SlotAt(best_delay).active;
  detector.counted_blocks += source_was_active;
  detector.tally.Add(best_delay, source_was_active && detector.second.active);
  detector.current_slot = (detector.current_slot + 1) % detector.delays;
}

}  // namespace

EchoPresenceDetector* EchoPresence_Create(int sample_rate_hz, int delay_range_ms) {
  if (sample_rate_hz != kEchoPresenceRateHz || delay_range_ms < kBlockMs) return nullptr;
  auto detector = vozerididozirar::MakeOrNull<EchoPresenceDetector>(delay_range_ms / kBlockMs);
  return detector && detector->slots && detector->cross_spectra && detector->fft ? detector.release() : nullptr;
}

void EchoPresence_Free(EchoPresenceDetector* detector) { delete detector; }

void EchoPresence_Feed(EchoPresenceDetector* detector, const int16_t* first, const int16_t* second, int count) {
  if (detector->block_counter > kAnalysedBlocks) return;
  for (int done = 0; done < count;) {
    const int taken = std::min(count - done, kBlock - detector->fill);
    std::copy_n(first + done, taken, detector->first.samples.begin() + kBlock + detector->fill);
    std::copy_n(second + done, taken, detector->second.samples.begin() + kBlock + detector->fill);
    done += taken;
    detector->fill += taken;
    if (detector->fill < kBlock) return;
    EchoPresence_Process(*detector);
    ++detector->block_counter;
    detector->fill = 0;
  }
}

int EchoPresence_HasEcho(const EchoPresenceDetector* detector) {
  return detector->counted_blocks > 0 &&
         static_cast<double>(detector->tally.echo_blocks) / detector->counted_blocks > kEchoShare;
}

int EchoPresence_FirstSignalActive(const EchoPresenceDetector* detector) { return detector->first.active; }

int EchoPresence_SecondSignalActive(const EchoPresenceDetector* detector) { return detector->second.active; }

}  // namespace varadid
