#pragma once

#include <ravoaudio/audio_engine_notify.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "system/critical_section.h"

namespace varadid {

/// Which operation of IAudioEngineNotify an event calls. The numbers appear in the log.
enum EngineEvent : int32_t {
  kEventRecordingDeviceState = 0,
  kEventPlayoutDeviceState = 1,
  kEventPhoneCallState = 2,
  kEventReserved6 = 6,
  kEventAudioDeviceRefreshed = 12,
};

/// The client's engine listeners, which it does not own. Any thread may call. Listeners are called under the lock, so
/// one that has been removed is not called again; they may add and remove listeners from there.
class CAudioEngineNotifyMgr {
 public:
  CAudioEngineNotifyMgr();
  ~CAudioEngineNotifyMgr();

  void AddAudioEngineNotify(IAudioEngineNotify* listener);
  void RemoveAudioEngineNotify(IAudioEngineNotify* listener);
  bool IsEmpty() const { return !has_listeners_; }

  /// `event` is an EngineEvent; any other number calls nobody.
  void NotifyAllAudioEngineNotify(int32_t event, int32_t state);

 private:
  bool Contains(const IAudioEngineNotify* listener) const;
  int Size() const { return static_cast<int>(listeners_.size()); }

  std::atomic<bool> has_listeners_ = false;
  CCountedLock lock_;
  std::vector<IAudioEngineNotify*> listeners_;
};

}  // namespace varadid
