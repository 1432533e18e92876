#pragma once

#include <ravoaudio/dsp.h>

namespace varadid {

/// A graphic equaliser of ten octave bands. Process() counts samples per channel and returns 0; it leaves alone more
/// than eight channels, and everything while all bands are at 0 dB. Reset() clears the filters, also while disabled.
class IEqualizer : public IDSP {
 public:
  /// A negative `band` is the pre-amplifier, which starts at +8 dB. Bands above 9 are ignored.
  virtual void SetBandGain(int band, float gain_db) = 0;
};

/// Null when memory runs out.
IEqualizer* CreateEqualizer();

}  // namespace varadid
