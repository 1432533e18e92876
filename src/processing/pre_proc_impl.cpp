/*
 * Runs the pre-processing engines over the capture bands in place, with echo and noise handling
 * both on, and feeds them the render audio. Resets and speaker reroutings are only noted when they
 * are requested; the next ProcessCapture with the component on carries them out before it touches
 * the audio. A requested reset also sets a hangover, the number of chunks whose output is then
 * muted.
 */
#include "processing/pre_proc_impl.h"

#include <algorithm>

#include "system/log.h"

namespace vozerididozirar {

ProcessingError PreProcImpl::SetEnabled(bool enabled) {
  const CriticalSectionGuard guard(lock_);
  // Only switching on is refused while mobile echo control is enabled; switching off passes this
  // check.
  if (enabled && module_.GetEchoControlMobile()->IsEnabled()) return kProcBadParameter;
  return SetComponentEnabled(enabled);
}

ProcessingError PreProcImpl::ReadEchoMetrics(EchoQualityMetrics* metrics) {
  const CriticalSectionGuard guard(lock_);
  if (!metrics) return kProcNullPointer;
  if (!component_on() || !metrics_collection_) return kProcNotEnabled;
  *metrics = {};
  return kProcOk;
}

ProcessingError PreProcImpl::ReadDelayMetrics(int* median_ms, int* spread_ms, float* poor_fraction) {
  const CriticalSectionGuard guard(lock_);
  if (!median_ms || !spread_ms || !poor_fraction) return kProcNullPointer;
  if (!component_on() || !delay_logging_) return kProcNotEnabled;
  *median_ms = 0;
  *spread_ms = 0;
  *poor_fraction = 0;
  return kProcOk;
}

void PreProcImpl::NotifySpeekerRouting() {
  AudioLog("[Info] NotifySpeekerRouting");
  route_changed_ = true;
}

void PreProcImpl::Reset(int hangover_chunks) {
  AudioLog("[Info] PreProcImpl Reset, hangover %d.", hangover_chunks);
  // Stored ahead of the flag, because TakeResetRequests reads the count once it has seen the flag.
  requested_hangover_ = hangover_chunks;
  reset_pending_ = true;
}

ProcessingError PreProcImpl::SetEQ() {
  AudioLog("SetEQ.");
  return Configure(equaliser_, true);
}

ProcessingError PreProcImpl::ProcessCapture(AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  TakeResetRequests();

  bool has_echo = false;
  bool processed = true;
  for (int index = 0; processed && index < handle_count(); ++index) {
    // With two render channels, handles 0 and 1 serve capture channel 0, and handles 2 and 3 serve
    // channel 1.
    processed = ProcessChannel(core_at(index), audio, index / module_.render_channel_count(), has_echo);
  }
  has_echo_ = has_echo;
  // Counts down to 0 and stops there: a hangover of 3 mutes three chunks, at 3, 2 and 1. A chunk
  // in which an engine failed is not counted.
  if (processed) hangover_ = std::max(hangover_, 1) - 1;
  return kProcOk;
}

bool PreProcImpl::ProcessChannel(PreProcState* engine, AudioBuffer& audio, int channel, bool& has_echo) const {
  int16_t* const* bands = audio.Int16BandsOfChannel(channel);
  const auto frames = static_cast<int16_t>(audio.frames_per_band());
  const int result = PreProc_Process(engine, bands, audio.band_count(), frames, bands, /*echo_on=*/true,
                                     /*noise_on=*/true);
  // The muting has to follow the engine, which writes its output into the same bands. It happens
  // even if the engine failed.
  if (hangover_ != 0) {
    for (int band = 0; band < audio.band_count(); ++band) std::fill_n(bands[band], frames, 0);
  }
  int echo_flag = 0;
  if (result != kPreProcOk || PreProc_GetEchoFlag(engine, &echo_flag) != kPreProcOk) return false;
  if (echo_flag == 1) has_echo = true;
  return true;
}

ProcessingError PreProcImpl::ProcessRender(const AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  const auto frames = static_cast<int16_t>(audio.frames_per_channel());
  for (int index = 0; index < handle_count(); ++index) {
    const int16_t* far_end = audio.Int16ChannelsReadOnly()[index % audio.channel_count()];
    // A failure ends the loop without being reported, and the remaining engines do not get this
    // chunk.
    if (PreProc_BufferFarend(core_at(index), far_end, frames) != kPreProcOk) break;
  }
  return kProcOk;
}

void PreProcImpl::TakeResetRequests() {
  // The exchange reads and clears a flag in one step, so a request that arrives just afterwards is
  // kept for the next chunk. A rerouting alone resets the engines but leaves the hangover as it
  // is.
  const bool reset = reset_pending_.exchange(false);
  const bool rerouted = route_changed_.exchange(false);
  if (reset) hangover_ = requested_hangover_;
  if (reset || rerouted) DoReset();
}

void PreProcImpl::DoReset() {
  AudioLog("[Info] PreProcImpl DoReset, Fs: %d.", module_.processing_rate_hz());
  for (int index = 0; index < handle_count(); ++index) {
    if (InitEngine(core_at(index)) == kPreProcOk) PushSettings(handle_at(index));
  }
}

int PreProcImpl::InitEngine(PreProcState* engine) const {
  const int rate_hz = module_.processing_rate_hz();
  return PreProc_Init(engine, rate_hz, rate_hz, rate_hz);
}

void* PreProcImpl::NewHandle() {
  int error = 0;
  return PreProc_Create(&error);
}

int PreProcImpl::SetUpHandle(void* handle) {
  AudioLog("[Info] PreProcImpl Initialize, Fs: %d.", module_.processing_rate_hz());
  return InitEngine(AsCore(handle));
}

int PreProcImpl::PushSettings(void* handle) {
  if (equaliser_) PreProc_ApplyEqSetting(AsCore(handle));
  return 0;
}

}  // namespace vozerididozirar
