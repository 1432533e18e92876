#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace varadid {

enum TimeStretchResult : int32_t {
  kStretchTooShort = -1,
  kStretchedSpeech = 0,
  kStretchedQuiet = 1,
  kNotStretched = 2,
};

/// Finds the pitch period of a block's first channel, and how alike the periods on either side of its 15 ms point are.
/// A derived class changes the block's length by that period. Nothing is kept from one block to the next.
///
/// A period is counted in sample frames, and all else in the samples of all channels together.
class TimeStretch {
 public:
  TimeStretch(int sample_rate_hz, int channels)
      : sample_rate_hz_(sample_rate_hz), multiplier_(sample_rate_hz / 8000), channels_(channels) {}
  virtual ~TimeStretch() = default;

  /// A block that is too short, or at a rate that cannot be examined, is copied.
  TimeStretchResult Run(const int16_t* input, int samples, int16_t* output, int32_t* output_samples) const;

 protected:
  /// Says how a quiet block is to be treated.
  virtual void OnPassiveSpeech(int length, int16_t* correlation_q14, int* period) const = 0;
  virtual TimeStretchResult ApplyStretch(const int16_t* input, int samples, int period, int16_t correlation_q14,
                                         bool active_speech, int16_t* output, int32_t* output_samples) const = 0;

  static void CopyBlock(const int16_t* input, int samples, int16_t* output, int32_t* output_samples);

  int channels() const { return channels_; }
  /// The sample frames before the 15 ms point.
  int SplitFrames() const { return 120 * multiplier_; }

 private:
  TimeStretchResult Stretch(const int16_t* input, int samples, int16_t* output, int32_t* output_samples) const;
  int FindPeriod(std::span<const int16_t> signal, int headroom_bits) const;
  static void CorrelateLags(const int16_t* signal_4k, int headroom_bits, int16_t* correlations);
  static bool IsActiveSpeech(int32_t energy1, int32_t energy2, int period, int scaling);

  const int sample_rate_hz_;
  const int multiplier_;  // Of 8000 Hz, rounded down.
  const int channels_;
};

/// Removes one period, by fading the one before the 15 ms point into the one after it.
class Accelerate final : public TimeStretch {
 public:
  using TimeStretch::TimeStretch;

 private:
  void OnPassiveSpeech(int length, int16_t* correlation_q14, int* period) const override;
  TimeStretchResult ApplyStretch(const int16_t* input, int samples, int period, int16_t correlation_q14,
                                 bool active_speech, int16_t* output, int32_t* output_samples) const override;
};

/// Null when memory runs out.
std::unique_ptr<Accelerate> CreateAccelerate(int sample_rate_hz, int channels);

}  // namespace varadid
