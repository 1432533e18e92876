#include "core/engine_notify_mgr.h"

#include <algorithm>

#include "system/clock.h"
#include "system/log.h"

namespace varadid {
namespace {

constexpr uint32_t kSlowListenersMs = 30;

void Deliver(IAudioEngineNotify& listener, int32_t event, int32_t state) {
  switch (event) {
    case kEventRecordingDeviceState:
      return listener.OnRecordingDeviceState(state);
    case kEventPlayoutDeviceState:
      return listener.OnPlayoutDeviceState(state);
    case kEventPhoneCallState:
      return listener.OnPhoneCallState(state != 0);
    case kEventReserved6:
      return listener.OnEngineEvent6();
    case kEventAudioDeviceRefreshed:
      return listener.OnAudioDeviceRefreshed();
    default:
      return;
  }
}

}  // namespace

CAudioEngineNotifyMgr::CAudioEngineNotifyMgr() { AudioLog("CAudioEngineNotifyMgr constructor"); }

CAudioEngineNotifyMgr::~CAudioEngineNotifyMgr() { AudioLog("CAudioEngineNotifyMgr destructor"); }

void CAudioEngineNotifyMgr::AddAudioEngineNotify(IAudioEngineNotify* listener) {
  const CCountedLockGuard guard(lock_);
  if (Contains(listener)) {
    AudioLog("this notify %p has been added in CAudioEngineNotifyMgr , CAudioEngineNotifyMgr size=%d",
             static_cast<void*>(listener), Size());
    return;
  }
  listeners_.push_back(listener);
  has_listeners_ = true;
  AudioLog("CAudioEngineNotifyMgr AddAudioEngineNotify %p, size=%d", static_cast<void*>(listener), Size());
}

void CAudioEngineNotifyMgr::RemoveAudioEngineNotify(IAudioEngineNotify* listener) {
  const CCountedLockGuard guard(lock_);
  if (std::erase(listeners_, listener) == 0) return;
  has_listeners_ = !listeners_.empty();
  AudioLog("CAudioEngineNotifyMgr RemoveAudioEngineNotify %p, size=%d", static_cast<void*>(listener), Size());
}

void CAudioEngineNotifyMgr::NotifyAllAudioEngineNotify(int32_t event, int32_t state) {
  if (IsEmpty()) {
    AudioLog("AudioEngine no need to notify");
    return;
  }
  AudioLog("AudioEngine notify: %d, state: %d", event, state);

  const CCountedLockGuard guard(lock_);
  const uint32_t start_ms = TickCountMs();
  const std::vector<IAudioEngineNotify*> audience = listeners_;  // A listener may change the list.
  for (IAudioEngineNotify* listener : audience) {
    if (!Contains(listener)) continue;
    AudioLog("notify AudioEngine notify: %p", static_cast<void*>(listener));
    Deliver(*listener, event, state);
  }
  const uint32_t elapsed_ms = TickCountMs() - start_ms;
  if (elapsed_ms > kSlowListenersMs) AudioLog("AudioCaptureMgr::NotifyAllAudioEngineNotify Block: %d", elapsed_ms);
}

bool CAudioEngineNotifyMgr::Contains(const IAudioEngineNotify* listener) const {
  return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

}  // namespace varadid
