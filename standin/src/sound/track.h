// Sound on a time line, and reading it at another rate.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sound/samples.h"

namespace standin::sound {

/// Endpoints work in periods of 10 ms, numbered from the whole second before the sound system was made; frames are
/// numbered likewise.
inline constexpr int kPeriodsPerSecond = 100;

constexpr int64_t FirstFrame(int64_t period, int rate_hz) { return period * rate_hz / kPeriodsPerSecond; }
constexpr size_t FramesIn(int64_t period, int rate_hz) {
  return static_cast<size_t>(FirstFrame(period + 1, rate_hz) - FirstFrame(period, rate_hz));
}

/// The recent past of one channel, by frame number. What was never written, or is forgotten, is silence.
class Track {
 public:
  explicit Track(size_t frames_kept) : ring_(frames_kept) {}

  /// Frames come in rising order.
  void Write(int64_t first_frame, std::span<const float> samples);
  void Read(int64_t first_frame, std::span<float> samples) const;

 private:
  int64_t size() const { return static_cast<int64_t>(ring_.size()); }

  Samples ring_;
  int64_t end_ = 0;
};

/// Reads a track between its frames, through a windowed sinc. Whole positions at a step of 1 are copied exactly.
class Interpolator {
 public:
  /// `step` is the track's frames per sample read.
  explicit Interpolator(double step);

  double step() const { return step_; }
  /// How many frames beyond a position are needed.
  int reach() const { return taps_ / 2; }
  void Read(const Track& track, double position, std::span<float> samples);

 private:
  static constexpr int kPhases = 256;
  static constexpr int kLanes = 8;

  float Filter(const float* frames, double fraction) const;

  double step_;
  int taps_;
  Samples kernels_;  // kPhases + 1 rows of `taps_`.
  Samples window_;
};

/// Takes a stream's periods from one rate and channel count to another. A change of rate delays by a few frames.
class Converter {
 public:
  Converter(const Format& from, const Format& to);

  void Convert(int64_t period, Samples& samples);

 private:
  Format from_;
  Format to_;
  Interpolator interpolator_;
  std::vector<Track> tracks_;
};

}  // namespace standin::sound
