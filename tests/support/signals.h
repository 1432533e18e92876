#pragma once

#include <cstdint>
#include <span>
#include <vector>

/// Signal generators and plain operations on whole signals. Levels are in 16-bit sample units, and everything is
/// repeatable: the same arguments give the same samples.
namespace test {

using Pcm = std::vector<int16_t>;
using PcmView = std::span<const int16_t>;

/// A small seeded generator that gives the same numbers in every build.
class Random {
 public:
  explicit Random(uint64_t seed = 1) : state_(seed) {}

  uint32_t Next();
  int32_t Between(int32_t low, int32_t high);  ///< Both ends included.
  double Uniform();                            ///< In [0, 1).
  double Gaussian();                           ///< Mean 0, deviation 1.

 private:
  uint64_t state_;
};

/// Rounds and saturates.
int16_t ToSample(double value);

Pcm Silence(int rate_hz, double seconds = 1);
Pcm Sine(double frequency_hz, int rate_hz, double seconds = 1, double amplitude = 10000);
/// Swings between +amplitude and -amplitude, saturated: the default is full scale.
Pcm Square(double frequency_hz, int rate_hz, double seconds = 1, double amplitude = 32768);
Pcm WhiteNoise(int rate_hz, double seconds = 1, double rms = 3000, uint64_t seed = 1);
/// 1, 2, 3, ... wrapping round and skipping 0, so that a lost, repeated or silenced sample shows.
Pcm Counter(size_t samples);

Pcm Scale(PcmView signal, double gain);
Pcm WithRms(PcmView signal, double rms);
Pcm Add(PcmView a, PcmView b);                                   ///< As long as the longer one.
Pcm Concat(PcmView a, PcmView b);                                ///< `a`, then `b`.
Pcm Delay(PcmView signal, size_t samples);                       ///< Keeps the length.
Pcm Convolve(PcmView signal, std::span<const double> response);  ///< Keeps the length.
Pcm Resample(PcmView mono, int from_hz, int to_hz);              ///< A long windowed sinc, without delay.
/// What a recorder hears of a sound that plays for ever on a clock of its own: `played` samples of `loop` sound in the
/// time of `recorded` recorded ones. Read through a long windowed sinc, from the loop's first sample on.
class DriftingLoop {
 public:
  DriftingLoop(PcmView loop, int played, int recorded);
  Pcm Next(size_t samples);

 private:
  std::vector<double> loop_;
  uint64_t played_;
  uint64_t recorded_;
  int half_taps_;
  std::vector<std::vector<double>> kernels_;  ///< By the fraction of a played sample, in steps of 1 / `recorded`.
  uint64_t next_ = 0;
};

/// The stretch between two times, cut short at the signal's end.
PcmView Between(PcmView mono, int rate_hz, double from_s, double to_s = 1e9);
/// Without the zeros at either end.
Pcm Trimmed(PcmView signal);

Pcm Interleave(PcmView left, PcmView right);
Pcm Duplicate(PcmView mono, int channels = 2);
Pcm Channel(PcmView interleaved, int channel, int channels = 2);

/// A direct path followed by a decaying random tail, scaled to `gain` for white noise.
std::vector<double> RoomResponse(int rate_hz, double length_ms = 20, double gain = 0.5, uint64_t seed = 1);

/// A loop as a room of `RoomResponse` answers it when it plays round and round: the tail wraps to the start.
Pcm LoopInRoom(PcmView loop, int rate_hz);

}  // namespace test
