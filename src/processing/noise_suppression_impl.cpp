/*
 * Checks and stores the suppression level, and runs one suppressor per capture channel over that
 * channel's bands, in place.
 */
#include "processing/noise_suppression_impl.h"

namespace vozerididozirar {

ProcessingError NoiseSuppressionImpl::set_aggressiveness(NoiseAggressiveness level) {
  if (level < kNoiseMild || level > kNoiseStrongest) return kProcBadParameter;
  return Configure(aggressiveness_, level);
}

ProcessingError NoiseSuppressionImpl::ProcessCapture(AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  for (int channel = 0; channel < handle_count(); ++channel) {
    int16_t* const* bands = audio.Int16BandsOfChannel(channel);
    FixedNs_Process(core_at(channel), bands, audio.band_count(), bands);
  }
  return kProcOk;
}

void* NoiseSuppressionImpl::NewHandle() {
  FixedNsInstance* suppressor = nullptr;
  // Only a result of 0 hands out the instance; otherwise the caller gets null.
  return FixedNs_Create(&suppressor) == 0 ? suppressor : nullptr;
}

}  // namespace vozerididozirar
