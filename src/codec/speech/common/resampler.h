#pragma once

#include <array>
#include <cstdint>

#include "codec/speech/common/filters.h"
#include "codec/speech/common/resampler_filters.h"

namespace varadid::speech {

/// Converts mono audio between any two rates from 8 to 192 kHz. Rates above 48 kHz are halved or quartered around a
/// core, whose method is picked by the ratio that remains.
struct SpeechResampler {
  enum class Method : int32_t {
    kCopy,
    kUp2,
    kInterpolateAfterUp2Hq,
    kInterpolateAfterUp2,
    kInterpolateAfterArma4,
    kDownFir,
    kDownFirAfterDown2,
  };

  struct Memory {
    IirState iir;
    std::array<int32_t, kDownFirTaps> fir;
    FilterState down2;
    FilterState preDown;
    FilterState postUp;
  } memory;

  Method method;
  int32_t filterIndex;  ///< Into the table of the method's filters.
  int32_t batchSize;    ///< Input samples after which the core's phase starts again.
  int32_t inverseRatioQ16;
  int32_t preDownSamplers;  ///< How often the rate is halved before the core.
  int32_t postUpSamplers;   ///< How often it is doubled after the core.
  int32_t prePostBatchSize;
  int32_t ratioQ16;
  int32_t magic;  ///< Tells an initialised state.
};

/// -1 when a rate is out of range; the state is cleared either way.
int SpeechCodec_ResamplerInit(SpeechResampler& resampler, int32_t in_rate_hz, int32_t out_rate_hz);

/// Writes in_samples * out rate / in rate samples; where that is not whole for a batch, it is rounded up.
/// -1 for a state that is not initialised.
int SpeechCodec_Resample(SpeechResampler& resampler, int16_t* out, const int16_t* in, int in_samples);

/// Forgets the signal and keeps the rates.
void SpeechCodec_ResamplerClear(SpeechResampler& resampler);

}  // namespace varadid::speech
