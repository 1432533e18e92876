/*
 * Keeps the recent sound of each channel in a ring and reads it back at another rate. Converter
 * writes a period into one Track per channel, then has the Interpolator read slightly behind the
 * newest frames, where everything its filter needs has been written. The Interpolator weights the
 * frames around a position with kernels worked out once in its constructor. Periods must reach a
 * Converter in rising order, because its tracks are written that way.
 */
#include "sound/track.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

namespace standin::sound {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kZeroCrossings = 32;

double Sinc(double x) { return x == 0 ? 1 : std::sin(kPi * x) / (kPi * x); }
/// For x in -1 .. 1.
double Blackman(double x) { return 0.42 + 0.5 * std::cos(kPi * x) + 0.08 * std::cos(2 * kPi * x); }

}  // namespace

void Track::Write(int64_t first_frame, std::span<const float> samples) {
  // Silences the frames skipped since the last write, or else a read would find old sound in their
  // places. Going back further than the ring's size would only clear the same places again.
  for (int64_t frame = std::max(end_, first_frame - size()); frame < first_frame; ++frame) ring_[frame % size()] = 0;
  end_ = first_frame;
  while (!samples.empty()) {
    const int64_t at = end_ % size();
    // Stops at the ring's end and goes on from its start: 20 frames written at 4790 into a ring of
    // 4800 are split into 10 and 10.
    const int64_t count = std::min(std::ssize(samples), size() - at);
    std::copy_n(samples.begin(), count, ring_.begin() + at);
    samples = samples.subspan(count);
    end_ += count;
  }
}

void Track::Read(int64_t first_frame, std::span<float> samples) const {
  std::ranges::fill(samples, 0.0f);
  const int64_t last = std::min(end_, first_frame + std::ssize(samples));
  // Begins at the oldest frame still held and never below 0, where the modulo would give a
  // negative place. Everything outside stays at the silence filled in above.
  for (int64_t frame = std::max({first_frame, end_ - size(), int64_t{0}}); frame < last;) {
    const int64_t at = frame % size();
    const int64_t count = std::min(last - frame, size() - at);
    std::copy_n(ring_.begin() + at, count, samples.begin() + (frame - first_frame));
    frame += count;
  }
}

// The filter widens with the step when the rate falls, and is rounded to whole groups of lanes for
// Filter: 32 taps up to step 1, 64 at step 2.
Interpolator::Interpolator(double step)
    : step_(step), taps_(kLanes * static_cast<int>(std::lround(kZeroCrossings * std::max(step, 1.0) / kLanes))) {
  if (step == 1) return;
  const double cutoff = 0.92 / std::max(step, 1.0);  // Leaves room for the slope below half the lower rate.
  // One row more than there are phases, so that Filter can blend the last phase with a following
  // row.
  for (int phase = 0; phase <= kPhases; ++phase) {
    for (int tap = 0; tap < taps_; ++tap) {
      const double distance = tap - (reach() - 1) - static_cast<double>(phase) / kPhases;
      kernels_.push_back(static_cast<float>(cutoff * Sinc(cutoff * distance) * Blackman(distance / reach())));
    }
  }
}

void Interpolator::Read(const Track& track, double position, std::span<float> samples) {
  if (step_ == 1) {
    track.Read(std::llround(position), samples);
    return;
  }
  const double whole = std::floor(position);
  window_.resize(static_cast<size_t>(static_cast<double>(samples.size()) * step_) + taps_ + 2);
  // Starts `reach() - 1` frames early so that `window_[frame]` is the first tap. For position
  // 100.25, step 2 and a reach of 32 the window starts at 69; sample 3 lies at 106.25 and uses
  // frames 75 to 138.
  track.Read(static_cast<int64_t>(whole) - (reach() - 1), window_);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double offset = position - whole + static_cast<double>(i) * step_;
    const auto frame = static_cast<size_t>(offset);
    samples[i] = Filter(&window_[frame], offset - static_cast<double>(frame));
  }
}

float Interpolator::Filter(const float* frames, double fraction) const {
  // `fraction` must be in 0 up to but not including 1. A fraction of 0.3 gives 76.8, so row 76 is
  // blended with 0.8 of the way to row 77.
  const auto phase = static_cast<size_t>(fraction * kPhases);
  const auto blend = static_cast<float>(fraction * kPhases - static_cast<double>(phase));
  const float* before = &kernels_[phase * taps_];
  const float* after = before + taps_;
  std::array<float, kLanes> sums{};  // Separate sums let the loop vectorise.
  for (int first = 0; first < taps_; first += kLanes) {
    for (int lane = 0; lane < kLanes; ++lane) {
      const int tap = first + lane;
      sums[lane] += frames[tap] * (before[tap] + blend * (after[tap] - before[tap]));
    }
  }
  return std::accumulate(sums.begin(), sums.end(), 0.0f);
}

Converter::Converter(const Format& from, const Format& to)
    : from_(from), to_(to), interpolator_(static_cast<double>(from.rate_hz) / to.rate_hz) {
  // An empty `tracks_` tells Convert that the rates are equal. Otherwise each output channel
  // remembers a tenth of a second.
  if (from.rate_hz != to.rate_hz) tracks_.assign(to.channels, Track(from.rate_hz / 10));
}

void Converter::Convert(int64_t period, Samples& samples) {
  ChangeChannels(samples, from_.channels, to_.channels);
  if (tracks_.empty()) return;

  const size_t channels = tracks_.size();
  // The place of the first output frame on the input's time line, moved back so the last sample's
  // taps stay within this period's input. From 48000 to 16000 Hz the step is 3 and the reach 48:
  // period 1 reads from 480 - 49 = 431, and its last sample at 908 needs frames up to 956 of the
  // 959 written.
  const double position =
      static_cast<double>(FirstFrame(period, to_.rate_hz)) * interpolator_.step() - (interpolator_.reach() + 1);
  Samples input(FramesIn(period, from_.rate_hz));
  Samples output(FramesIn(period, to_.rate_hz));
  Samples converted(output.size() * channels);
  for (size_t channel = 0; channel < channels; ++channel) {
    for (size_t i = 0; i < input.size(); ++i) input[i] = samples[i * channels + channel];
    // Has to come before the read, which uses frames of this very period.
    tracks_[channel].Write(FirstFrame(period, from_.rate_hz), input);
    interpolator_.Read(tracks_[channel], position, output);
    for (size_t i = 0; i < output.size(); ++i) converted[i * channels + channel] = output[i];
  }
  samples = std::move(converted);
}

}  // namespace standin::sound
