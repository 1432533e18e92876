#pragma once

#include <ravoaudio/audio_accelerate.h>
#include <ravoaudio/dsp.h>

#include <cstdint>

#include "effects/equalizer.h"

namespace varadid {

/// Shifts the pitch. Process() counts the samples of all channels, and returns how many it produced.
class IVoiceChanger : public IDSP {
 public:
  virtual void SetSemitone(float semitones) = 0;
  virtual float GetSemitone() = 0;
  /// Always 0.
  virtual int QueryReserved() = 0;
};

/// The plain reverb heeds only SetParam(); its Process() takes mono and returns the count, or -1 for a rate it cannot
/// serve. The preset reverb heeds only the other two, takes whole 10 ms of mono or stereo, counts the samples of all
/// channels and returns 0; its filters follow a new setting from the next Reset() or change of format.
class IReverb : public IDSP {
 public:
  virtual void SetParam(float room_size, float reverb_time_s, float damping, float input_bandwidth, float dry_db,
                        float early_db, float tail_db) = 0;
  virtual void SetExParam(double room_size, double pre_delay_ms, double reverberance, double hf_damping,
                          double tone_low, double tone_high, double wet_gain_db, double dry_gain_db,
                          double stereo_width) = 0;
  virtual void SetPreset(int index) = 0;
};

/// Process() counts samples per channel, and returns 0.
class ICompressor : public IDSP {};

/// Process() listens to the first 10 ms of the first channel, at 16000, 32000, 44100 or 48000 Hz, and returns 0. It
/// counts the samples of all channels, and ignores a shorter block.
class IBeatTracker : public IDSP {
 public:
  /// In blocks; -1 before the first beat.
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

/// These give a new, disabled effect, which the caller owns; null when memory runs out.
IVoiceChanger* CreateVoiceChanger();
IReverb* CreateReverb();
IReverb* CreateReverbEx();
ICompressor* CreateCompressor();
IBeatTracker* CreateBeatTracker();

/// Null also for a number that is no DspType.
IDSP* CreateDspByType(int type);

}  // namespace varadid
