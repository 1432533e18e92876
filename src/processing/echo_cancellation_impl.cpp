#include "processing/echo_cancellation_impl.h"

namespace vozerididozirar {
namespace {

/// The rate in whose samples the drift is given.
constexpr int kDeviceRateHz = 48000;

}  // namespace

ProcessingError EchoCancellationImpl::SetEnabled(bool enabled) {
  const CriticalSectionGuard guard(lock_);
  if (enabled && module_.GetEchoControlMobile()->IsEnabled()) return kProcBadParameter;
  return SetComponentEnabled(enabled);
}

void EchoCancellationImpl::ApplyOptions(const ProcessingOptions& options) {
  extended_filter_ = options.GetEchoOptionA();
  reported_delay_ = options.GetEchoOptionB();
  ApplyConfiguration();
}

void EchoCancellationImpl::set_capture_drift_samples(int drift) {
  drift_samples_ = drift;
  drift_given_ = true;
}

ProcessingError EchoCancellationImpl::set_echo_suppression_level(EchoSuppressionLevel level) {
  if (level < kEchoSuppressLow || level > kEchoSuppressHigh) return kProcBadParameter;
  return Configure(suppression_level_, level);
}

ProcessingError EchoCancellationImpl::ReadEchoMetrics(EchoQualityMetrics* metrics) {
  const CriticalSectionGuard guard(lock_);
  if (!metrics) return kProcNullPointer;
  if (!component_on() || !metrics_collection_) return kProcNotEnabled;
  *metrics = {};
  return EchoCanceller_GetMetrics(core_at(0), metrics) == 0 ? kProcOk : TranslateHandleError(core_at(0));
}

ProcessingError EchoCancellationImpl::ReadDelayMetrics(int* median_ms, int* spread_ms, float* poor_fraction) {
  const CriticalSectionGuard guard(lock_);
  if (!median_ms || !spread_ms || !poor_fraction) return kProcNullPointer;
  if (!component_on() || !delay_logging_) return kProcNotEnabled;
  const int result = EchoCanceller_GetDelayMetrics(core_at(0), median_ms, spread_ms, poor_fraction);
  return result == 0 ? kProcOk : TranslateHandleError(core_at(0));
}

EchoCancellerCore* EchoCancellationImpl::GetEchoCoreHandle() const {
  const CriticalSectionGuard guard(lock_);
  return component_on() ? EchoCanceller_CoreHandle(core_at(0)) : nullptr;
}

ProcessingError EchoCancellationImpl::ProcessCapture(AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  if (!module_.capture_delay_was_set() || (drift_compensation_ && !drift_given_)) return kProcStreamParameterNotSet;

  has_echo_ = false;
  const auto frames = static_cast<int16_t>(audio.frames_per_band());
  const auto delay_ms = static_cast<int16_t>(module_.capture_delay_ms());
  for (int index = 0; index < handle_count(); ++index) {
    float* const* bands = audio.FloatBandsOfChannel(index / module_.render_channel_count());
    EchoCancellerInstance* canceller = core_at(index);
    if (EchoCanceller_Process(canceller, bands, audio.band_count(), bands, frames, delay_ms, drift_samples_) != 0) {
      const ProcessingError error = TranslateHandleError(canceller);
      if (error != kProcParameterWarning) return error;
    }

    int echo = 0;
    if (EchoCanceller_GetEchoStatus(canceller, &echo) != 0) return TranslateHandleError(canceller);
    if (echo == 1) has_echo_ = true;
  }
  drift_given_ = false;
  return kProcOk;
}

ProcessingError EchoCancellationImpl::ProcessRender(const AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  const auto frames = static_cast<int16_t>(audio.frames_per_band());
  for (int index = 0; index < handle_count(); ++index) {
    const float* low_band = audio.FloatBandsOfChannelReadOnly(index % audio.channel_count())[0];
    if (EchoCanceller_BufferRender(core_at(index), low_band, frames) != 0) return TranslateHandleError(core_at(index));
  }
  return kProcOk;
}

void* EchoCancellationImpl::NewHandle() {
  EchoCancellerInstance* canceller = nullptr;
  return EchoCanceller_Create(&canceller) == 0 ? canceller : nullptr;
}

int EchoCancellationImpl::SetUpHandle(void* handle) {
  return EchoCanceller_Init(AsCore(handle), module_.processing_rate_hz(), kDeviceRateHz);
}

int EchoCancellationImpl::PushSettings(void* handle) {
  EchoCancellerCore* core = EchoCanceller_CoreHandle(AsCore(handle));
  EchoCanceller_EnableExtendedFilter(core, extended_filter_.enabled);
  EchoCanceller_SetReportedDelay(core, reported_delay_.enabled);
  return EchoCanceller_SetConfig(AsCore(handle), {.non_linear_mode = static_cast<int16_t>(suppression_level_.load()),
                                                  .drift_compensation = drift_compensation_.load(),
                                                  .metrics = metrics_collection_.load(),
                                                  .delay_logging = delay_logging_.load()});
}

ProcessingError EchoCancellationImpl::TranslateHandleError(void* handle) const {
  switch (EchoCanceller_LastError(AsCore(handle))) {
    case kCoreUnsupported:
      return kProcUnsupportedOperation;
    case kCoreBadParameter:
      return kProcBadParameter;
    case kCoreParameterWarning:
      return kProcParameterWarning;
    default:
      return kProcUnspecified;
  }
}

}  // namespace vozerididozirar
