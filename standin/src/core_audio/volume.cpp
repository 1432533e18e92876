/*
 * Exposes an endpoint's volume and mute state through the Windows volume interfaces. The objects
 * keep no level of their own: they read and write the shared endpoint, so two objects made for the
 * same endpoint see each other's changes. The endpoint's volume and its session volume are
 * separate values, the latter reached through the session manager. Both setters take levels from 0
 * to 1 and refuse others without changing anything.
 */
#include <audiopolicy.h>
#include <endpointvolume.h>

#include <cmath>

#include "core_audio/activation.h"

namespace standin::core_audio {
namespace {

using com::Give;

// Both limits are allowed. NaN fails the comparisons and is refused as well.
bool IsScalar(float level) { return level >= 0 && level <= 1; }

class EndpointVolume final : public EndpointObject<IAudioEndpointVolume> {
 public:
  using EndpointObject::EndpointObject;

  HRESULT GetChannelCount(UINT* channels) override {
    return Call("IAudioEndpointVolume::GetChannelCount",
                [&] { return Give(channels, endpoint_->config().mix_format.channels); });
  }

  HRESULT SetMasterVolumeLevelScalar(float level, const GUID* /*context*/) override {
    return Call("IAudioEndpointVolume::SetMasterVolumeLevelScalar", [&] {
      if (!IsScalar(level)) return E_INVALIDARG;
      endpoint_->SetVolume(level);
      return S_OK;
    });
  }

  HRESULT GetMasterVolumeLevelScalar(float* level) override {
    return Call("IAudioEndpointVolume::GetMasterVolumeLevelScalar", [&] { return Give(level, endpoint_->volume()); });
  }

  HRESULT SetMute(BOOL mute, const GUID* /*context*/) override {
    return Call("IAudioEndpointVolume::SetMute", [&] {
      // Must be worked out before SetMuted overwrites the old state. Any nonzero BOOL counts as
      // muted, and setting the state it already has gives S_FALSE, a success code that tells the
      // caller nothing changed.
      const bool changes = endpoint_->muted() != (mute != FALSE);
      endpoint_->SetMuted(mute != FALSE);
      return changes ? S_OK : S_FALSE;
    });
  }

  HRESULT GetMute(BOOL* mute) override {
    return Call("IAudioEndpointVolume::GetMute", [&] { return Give(mute, endpoint_->muted()); });
  }

  HRESULT GetVolumeStepInfo(UINT* step, UINT* steps) override {
    return Call("IAudioEndpointVolume::GetVolumeStepInfo", [&] {
      // Rounds to the nearest step: a volume of 0.5 is step 32, and 0.01 gives 0.64, which is step
      // 1.
      Give(step, static_cast<UINT>(std::lround(endpoint_->volume() * kIntervals)));
      // 64 intervals have 65 ends, so steps run from 0 to 64 and the count is one more than the
      // highest step.
      return Give(steps, kIntervals + 1);
    });
  }

  HRESULT QueryHardwareSupport(DWORD* support) override {
    return Call("IAudioEndpointVolume::QueryHardwareSupport", [&] {
      // Mute is reported as done in hardware for every endpoint; volume only where the endpoint's
      // configuration says so.
      const DWORD volume = endpoint_->config().hardware_volume ? ENDPOINT_HARDWARE_SUPPORT_VOLUME : 0;
      return Give(support, volume | ENDPOINT_HARDWARE_SUPPORT_MUTE);
    });
  }

  HRESULT GetVolumeRange(float* min_db, float* max_db, float* increment_db) override {
    return Call("IAudioEndpointVolume::GetVolumeRange", [&] {
      // The lowest level is -1.5 * 64 = -96 dB and the highest is 0 dB.
      Give(min_db, -kIntervalDb * kIntervals);
      Give(max_db, 0.0f);
      return Give(increment_db, kIntervalDb);
    });
  }

 private:
  // GetVolumeStepInfo and GetVolumeRange both build on these two constants, which keeps the number
  // of steps and the decibel range in agreement.
  static constexpr int kIntervals = 64;
  static constexpr float kIntervalDb = 1.5f;
};

class SessionVolume final : public EndpointObject<ISimpleAudioVolume> {
 public:
  using EndpointObject::EndpointObject;

  HRESULT SetMasterVolume(float level, const GUID* /*context*/) override {
    return Call("ISimpleAudioVolume::SetMasterVolume", [&] {
      if (!IsScalar(level)) return E_INVALIDARG;
      endpoint_->SetSessionVolume(level);
      return S_OK;
    });
  }

  HRESULT GetMasterVolume(float* level) override {
    return Call("ISimpleAudioVolume::GetMasterVolume", [&] { return Give(level, endpoint_->session_volume()); });
  }
};

class SessionManager final : public EndpointObject<IAudioSessionManager> {
 public:
  using EndpointObject::EndpointObject;

  // The session and the cross-process flag are ignored: whichever session is named, the caller
  // gets the one session volume of this endpoint.
  HRESULT GetSimpleAudioVolume(const GUID* /*session*/, DWORD /*cross_process*/, ISimpleAudioVolume** volume) override {
    return Call("IAudioSessionManager::GetSimpleAudioVolume",
                [&] { return com::Make<SessionVolume>(volume, endpoint_); });
  }
};

}  // namespace

HRESULT NewEndpointVolume(const sound::EndpointPtr& endpoint, void** object) {
  return com::MakeAs<EndpointVolume, IAudioEndpointVolume>(object, endpoint);
}

HRESULT NewSessionManager(const sound::EndpointPtr& endpoint, void** object) {
  return com::MakeAs<SessionManager, IAudioSessionManager>(object, endpoint);
}

}  // namespace standin::core_audio
