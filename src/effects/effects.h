#pragma once

#include <ravoaudio/audio_accelerate.h>
#include <ravoaudio/dsp.h>

#include <cstdint>

namespace varadid {

/// Shifts the pitch. Process() counts the samples of all channels, and returns how many it produced.
class IVoiceChanger : public IDSP {
 public:
  virtual void SetSemitone(float semitones) = 0;
  virtual float GetSemitone() = 0;
  /// Always 0.
  virtual int QueryReserved() = 0;
};

/// The plain reverb heeds only SetParam(), and the preset reverb only the other two.
class IReverb : public IDSP {
 public:
  virtual void SetParam(float room_size, float reverb_time_s, float damping, float input_bandwidth, float dry_db,
                        float early_db, float tail_db) = 0;
  virtual void SetExParam(double, double, double, double, double, double, double, double, double) = 0;
  virtual void SetPreset(int index) = 0;
};

/// Process() counts samples per channel, and returns 0.
class IEqualizer : public IDSP {
 public:
  /// The bands are 0 to 9; a negative one stands for the pre-amplifier.
  virtual void SetBandGain(int band, float gain_db) = 0;
};

/// Process() counts samples per channel, and returns 0.
class ICompressor : public IDSP {};

/// Process() listens to 10 ms whatever the count, and returns 0.
class IBeatTracker : public IDSP {
 public:
  /// In blocks; -1 before the first block.
  virtual int GetFramesSinceBeat() = 0;
  /// From 0 to 2, and from 1 to 10. Other values are ignored, and both hold from the next Reset() or change of format.
  virtual void SetHistoryWeight(double weight) = 0;
  virtual void SetPeriodWeightScale(double scale) = 0;
};

enum DspType : int32_t {
  kDspVoiceChanger = 0,
  kDspReverb = 2,
  kDspReverbEx = 4,
  kDspEqualizer = 5,
  kDspCompressor = 6,
  kDspBeatTracker = 7,
  kDspAccelerate = 8,
};

/// A new, disabled effect of a DspType, which the caller owns. Null for any other number, and when memory runs out.
IDSP* CreateDspByType(int type);

}  // namespace varadid
