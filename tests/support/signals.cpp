/*
 * Most functions here describe a signal as a function of the sample index and hand it to Generate,
 * which rounds and saturates through ToSample. Convolve, Resample and DriftingLoop work in double
 * precision until that last step, so they round once per output sample. Resample and DriftingLoop
 * both read between samples with a bank of SincKernel filters, one for each fraction of an input
 * sample that can occur. Random supplies the noise and the room tail from a seed.
 */
#include "support/signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "support/measures.h"

namespace test {
namespace {

using std::numbers::pi;

size_t SampleCount(int rate_hz, double seconds) { return static_cast<size_t>(std::llround(rate_hz * seconds)); }

// Calls `value_at` once per index in rising order. WhiteNoise relies on this, as each call draws
// the next numbers from its generator.
template <typename Function>
Pcm Generate(size_t samples, Function value_at) {
  Pcm signal(samples);
  for (size_t i = 0; i < samples; ++i) signal[i] = ToSample(value_at(i));
  return signal;
}

/// A Blackman-windowed low-pass of 2 * `half_taps` taps, read `fraction` of a sample late.
std::vector<double> SincKernel(int half_taps, double cutoff, double fraction) {
  std::vector<double> kernel;
  for (int tap = 1 - half_taps; tap <= half_taps; ++tap) {
    const double t = tap - fraction;
    const double window = 0.42 + 0.5 * std::cos(pi * t / half_taps) + 0.08 * std::cos(2 * pi * t / half_taps);
    // At t = 0 the quotient would be 0 / 0; its limit there is the cutoff.
    kernel.push_back(window * (t == 0 ? cutoff : std::sin(pi * cutoff * t) / (pi * t)));
  }
  return kernel;
}

}  // namespace

uint32_t Random::Next() {
  uint64_t mixed = state_ += 0x9E3779B97F4A7C15;
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EB;
  return static_cast<uint32_t>((mixed ^ (mixed >> 31)) >> 32);
}

int32_t Random::Between(int32_t low, int32_t high) {
  // The 64-bit range keeps `high - low + 1` from overflowing, up to 2^32 values for the full span.
  // Needs low <= high. Between(-2, 2) has 5 values, so a draw of 13 gives -2 + 13 % 5 = 1.
  return static_cast<int32_t>(low + Next() % (int64_t{high} - low + 1));
}

double Random::Uniform() { return Next() / 0x1p32; }

double Random::Gaussian() {
  // Uniform can return 0 but not 1, so `1 - Uniform()` keeps the logarithm finite. The two draws
  // stand in separate statements, which fixes their order and with it the sequence.
  const double radius = std::sqrt(-2 * std::log(1 - Uniform()));
  return radius * std::cos(2 * pi * Uniform());
}

// Clamps before the cast, because converting a double outside the range of int16_t is undefined.
int16_t ToSample(double value) { return static_cast<int16_t>(std::clamp(std::round(value), -32768.0, 32767.0)); }

Pcm Silence(int rate_hz, double seconds) { return Pcm(SampleCount(rate_hz, seconds)); }

Pcm Sine(double frequency_hz, int rate_hz, double seconds, double amplitude) {
  return Generate(SampleCount(rate_hz, seconds),
                  [=](double i) { return amplitude * std::sin(2 * pi * frequency_hz * i / rate_hz); });
}

Pcm Square(double frequency_hz, int rate_hz, double seconds, double amplitude) {
  return Generate(SampleCount(rate_hz, seconds),
                  [=](double i) { return std::fmod(i * frequency_hz / rate_hz, 1) < 0.5 ? amplitude : -amplitude; });
}

Pcm WhiteNoise(int rate_hz, double seconds, double rms, uint64_t seed) {
  Random random(seed);
  return Generate(SampleCount(rate_hz, seconds), [&](size_t) { return rms * random.Gaussian(); });
}

Pcm Counter(size_t samples) {
  // The cast wraps 32768 to -32768 before ToSample could saturate it. The values run 1 to 32767,
  // then -32768 to -1, and start again at 1 after 65535 samples.
  return Generate(samples, [](size_t i) { return static_cast<int16_t>(i % 0xFFFF + 1); });
}

Pcm Scale(PcmView signal, double gain) {
  return Generate(signal.size(), [=](size_t i) { return gain * signal[i]; });
}

Pcm WithRms(PcmView signal, double rms) { return Scale(signal, rms / Rms(signal)); }

Pcm Add(PcmView a, PcmView b) {
  return Generate(std::max(a.size(), b.size()),
                  [=](size_t i) { return (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0); });
}

Pcm Concat(PcmView a, PcmView b) {
  return Generate(a.size() + b.size(), [=](size_t i) { return i < a.size() ? a[i] : b[i - a.size()]; });
}

Pcm Delay(PcmView signal, size_t samples) {
  return Generate(signal.size(), [=](size_t i) { return i < samples ? 0 : signal[i - samples]; });
}

Pcm Convolve(PcmView signal, std::span<const double> response) {
  // Tap by tap over one block at a time, which vectorises and stays in the cache.
  constexpr size_t kBlock = 1024;
  const std::vector<double> input(signal.begin(), signal.end());
  std::vector<double> sum(signal.size());
  for (size_t start = 0; start < sum.size(); start += kBlock) {
    const size_t end = std::min(start + kBlock, sum.size());
    for (size_t tap = 0; tap < response.size(); ++tap) {
      const double weight = response[tap];
      if (weight == 0) continue;
      // Starting no earlier than `tap` keeps `i - tap` from going below the first input sample;
      // what lies before it counts as silence.
      for (size_t i = std::max(start, tap); i < end; ++i) sum[i] += weight * input[i - tap];
    }
  }
  return Generate(sum.size(), [&](size_t i) { return sum[i]; });
}

Pcm Resample(PcmView mono, int from_hz, int to_hz) {
  if (from_hz == to_hz) return {mono.begin(), mono.end()};
  const int divisor = std::gcd(from_hz, to_hz);
  // Output i lies at input position i * step / phases. From 16000 to 44100 Hz the divisor is 100,
  // so phases is 441 and step 160: the quotient picks the input sample and the remainder the
  // kernel.
  const uint64_t phases = to_hz / divisor;
  const uint64_t step = from_hz / divisor;
  const double cutoff = 0.95 * std::min(1.0, static_cast<double>(to_hz) / from_hz);
  // A lower cutoff needs a longer kernel: from 48000 to 16000 Hz the cutoff is about 0.317 and
  // half_taps is 101.
  const int half_taps = static_cast<int>(32 / cutoff);

  std::vector<std::vector<double>> kernels;
  for (uint64_t phase = 0; phase < phases; ++phase) {
    kernels.push_back(SincKernel(half_taps, cutoff, static_cast<double>(phase) / static_cast<double>(phases)));
  }
  std::vector<double> padded(mono.size() + 2 * half_taps);
  // The kernel's centre tap has index half_taps - 1, so this shift puts it on the input sample
  // itself and cancels the filter's delay. The zeros at both ends let the kernel run past the
  // signal.
  std::copy(mono.begin(), mono.end(), padded.begin() + half_taps - 1);
  return Generate(mono.size() * phases / step, [&](uint64_t i) {
    const auto& kernel = kernels[i * step % phases];
    return std::inner_product(kernel.begin(), kernel.end(), &padded[i * step / phases], 0.0);
  });
}

DriftingLoop::DriftingLoop(PcmView loop, int played, int recorded)
    : loop_(loop.begin(), loop.end()), played_(played), recorded_(recorded) {
  const double cutoff = 0.95 * std::min(1.0, static_cast<double>(recorded) / played);
  half_taps_ = static_cast<int>(32 / cutoff);
  for (int phase = 0; phase < recorded; ++phase) {
    kernels_.push_back(SincKernel(half_taps_, cutoff, static_cast<double>(phase) / recorded));
  }
}

Pcm DriftingLoop::Next(size_t samples) {
  const auto length = static_cast<uint64_t>(loop_.size());
  Pcm heard = Generate(samples, [&](uint64_t i) {
    // With 3 played for 2 recorded, output 3 is at 9 / 2: loop sample 4 and kernel 1, half a
    // sample on. Counting from `next_` makes successive calls join without a seam.
    const uint64_t position = (next_ + i) * played_;
    const auto& kernel = kernels_[position % recorded_];
    // The first tap lies half_taps - 1 samples early; whole loops ahead keep the index positive.
    uint64_t at = (position / recorded_ + length * (1 + half_taps_ / length) - (half_taps_ - 1)) % length;
    double sum = 0;
    for (const double tap : kernel) {
      sum += tap * loop_[at];
      // Wrapping at each tap lets the loop be shorter than the kernel; it must not be empty, since
      // its length is a divisor.
      if (++at == length) at = 0;
    }
    return sum;
  });
  next_ += samples;
  return heard;
}

// Returns a view into `mono`, which must outlive it. Both times are held to the signal's length,
// so the default end of 1e9 s means up to the end; `from_s` must not exceed `to_s`.
PcmView Between(PcmView mono, int rate_hz, double from_s, double to_s) {
  const double length_s = static_cast<double>(mono.size()) / rate_hz;
  return mono.first(SampleCount(rate_hz, std::min(to_s, length_s)))
      .subspan(SampleCount(rate_hz, std::min(from_s, length_s)));
}

Pcm Trimmed(PcmView signal) {
  while (!signal.empty() && signal.front() == 0) signal = signal.subspan(1);
  while (!signal.empty() && signal.back() == 0) signal = signal.first(signal.size() - 1);
  return {signal.begin(), signal.end()};
}

Pcm Interleave(PcmView left, PcmView right) {
  return Generate(2 * std::min(left.size(), right.size()), [=](size_t i) { return (i % 2 ? right : left)[i / 2]; });
}

Pcm Duplicate(PcmView mono, int channels) {
  return Generate(mono.size() * channels, [=](size_t i) { return mono[i / channels]; });
}

Pcm Channel(PcmView interleaved, int channel, int channels) {
  return Generate(interleaved.size() / channels, [=](size_t i) { return interleaved[i * channels + channel]; });
}

std::vector<double> RoomResponse(int rate_hz, double length_ms, double gain, uint64_t seed) {
  Random random(seed);
  std::vector<double> response(std::max<size_t>(1, SampleCount(rate_hz, length_ms / 1000)));
  const auto taps = static_cast<double>(response.size());
  for (size_t i = 1; i < response.size(); ++i) {
    // The tail falls to e^-5 of its start. The factor sqrt(5 / taps) brings its expected energy to
    // about 0.5 whatever the length, against 1 for the direct path.
    response[i] = random.Gaussian() * std::exp(-5 * static_cast<double>(i) / taps) * std::sqrt(5 / taps);
  }
  response[0] = 1;
  const double norm = std::sqrt(std::inner_product(response.begin(), response.end(), response.begin(), 0.0));
  // Makes the squares of the taps sum to gain squared, so white noise comes out at `gain` times
  // its RMS.
  for (double& tap : response) tap *= gain / norm;
  return response;
}

Pcm LoopInRoom(PcmView loop, int rate_hz) {
  // The first pass starts from silence and lacks the tail of a pass before it. The second has it,
  // provided the response is no longer than the loop, so that half is returned.
  const Pcm twice = Convolve(Concat(loop, loop), RoomResponse(rate_hz));
  return {twice.begin() + static_cast<ptrdiff_t>(loop.size()), twice.end()};
}

}  // namespace test
