#include "processing/echo_control_mobile_impl.h"

#include <cstring>

#include "system/log.h"

namespace vozerididozirar {
namespace {

constexpr int kHighestRateHz = 16000;

ProcessingError CheckEchoPath(const void* bytes, size_t size) {
  if (!bytes) return kProcNullPointer;
  return size == MobileEcho_EchoPathSize() ? kProcOk : kProcBadParameter;
}

}  // namespace

ProcessingError EchoControlMobileImpl::SetEnabled(bool enabled) {
  const CriticalSectionGuard guard(lock_);
  if (enabled && module_.GetEchoCancellation()->IsEnabled()) return kProcBadParameter;
  return SetComponentEnabled(enabled);
}

ProcessingError EchoControlMobileImpl::PrepareHandles() {
  if (component_on() && module_.processing_rate_hz() > kHighestRateHz) {
    RAVO_LOG(Error) << "Mobile echo control only supports 16 kHz or lower sample rates";
    return kProcBadSampleRate;
  }
  return ProcessingComponent::PrepareHandles();
}

ProcessingError EchoControlMobileImpl::set_echo_route(MobileEchoRoute route) {
  if (route < kEchoRouteSoftest || route > kEchoRouteLoudest) return kProcBadParameter;
  return Configure(route_, route);
}

ProcessingError EchoControlMobileImpl::LoadEchoPath(const void* bytes, size_t size) {
  if (const ProcessingError error = CheckEchoPath(bytes, size)) return error;
  const CriticalSectionGuard guard(lock_);
  std::memcpy(echo_path_.emplace().data(), bytes, size);
  return PrepareHandles();
}

ProcessingError EchoControlMobileImpl::SaveEchoPath(void* bytes, size_t size) const {
  if (const ProcessingError error = CheckEchoPath(bytes, size)) return error;
  const CriticalSectionGuard guard(lock_);
  if (!component_on()) return kProcNotEnabled;
  return MobileEcho_SaveEchoPath(core_at(0), bytes, kEchoPathBytes) == 0 ? kProcOk : TranslateHandleError(core_at(0));
}

ProcessingError EchoControlMobileImpl::ProcessCapture(AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  if (!module_.capture_delay_was_set()) return kProcStreamParameterNotSet;

  const auto frames = static_cast<int16_t>(audio.frames_per_band());
  const auto delay_ms = static_cast<int16_t>(module_.capture_delay_ms());
  for (int index = 0; index < handle_count(); ++index) {
    const int channel = index / module_.render_channel_count();
    int16_t* current = audio.Int16BandsOfChannel(channel)[0];
    const int16_t* saved = audio.SavedLowBand(channel);
    const int16_t* noisy = saved ? saved : current;
    const int16_t* clean = saved ? current : nullptr;
    if (MobileEcho_Process(core_at(index), noisy, clean, current, frames, delay_ms) != 0) {
      return TranslateHandleError(core_at(index));
    }
  }
  return kProcOk;
}

ProcessingError EchoControlMobileImpl::ProcessRender(const AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  const auto frames = static_cast<int16_t>(audio.frames_per_band());
  for (int index = 0; index < handle_count(); ++index) {
    const int16_t* low_band = audio.Int16BandsOfChannelReadOnly(index % audio.channel_count())[0];
    if (MobileEcho_BufferRender(core_at(index), low_band, frames) != 0) return TranslateHandleError(core_at(index));
  }
  return kProcOk;
}

void* EchoControlMobileImpl::NewHandle() {
  MobileEchoInstance* control = nullptr;
  return MobileEcho_Create(&control) == 0 ? control : nullptr;
}

int EchoControlMobileImpl::SetUpHandle(void* handle) {
  if (MobileEcho_Init(AsCore(handle), module_.processing_rate_hz()) != 0) return -1;
  return echo_path_ ? MobileEcho_LoadEchoPath(AsCore(handle), echo_path_->data(), kEchoPathBytes) : 0;
}

int EchoControlMobileImpl::PushSettings(void* handle) {
  return MobileEcho_SetConfig(AsCore(handle),
                              {.comfort_noise = comfort_noise_.load(), .route = static_cast<int16_t>(route_.load())});
}

ProcessingError EchoControlMobileImpl::TranslateHandleError(void* handle) const {
  switch (MobileEcho_LastError(AsCore(handle))) {
    case kCoreUnsupported:
      return kProcUnsupportedOperation;
    case kCoreNullPointer:
      return kProcNullPointer;
    case kCoreBadParameter:
      return kProcBadParameter;
    case kMobileParameterWarning:
      return kProcParameterWarning;
    default:
      return kProcUnspecified;
  }
}

}  // namespace vozerididozirar
