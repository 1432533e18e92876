#pragma once

#include <ravoaudio/audio_info_notify.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "system/critical_section.h"

namespace varadid {

/// The client's raw-audio listener, which it does not own. Any thread may call.
///
/// No lock is held while the listener runs, so that one audio thread never waits for another and the listener may call
/// the engine. Instead the calls in progress are tracked, and taking a listener away waits for them.
class AudioInfoNotifyHolder {
 public:
  /// Keeps the listener, if there is one, from being taken away during its scope.
  class [[nodiscard]] Lease {
   public:
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    IAudioInfoNotify* listener() const { return listener_; }

   private:
    friend class AudioInfoNotifyHolder;
    explicit Lease(AudioInfoNotifyHolder& holder);

    AudioInfoNotifyHolder& holder_;
    const uint32_t thread_id_;
    IAudioInfoNotify* listener_ = nullptr;
  };

  /// Both wait until the listener before is out of use, unless this thread is itself inside a listener.
  void Set(IAudioInfoNotify* listener);
  void Clear() { Set(nullptr); }

  bool IsEmpty() const { return listener_ == nullptr; }
  Lease Get() { return Lease(*this); }

 private:
  bool MustWait();

  CCountedLock lock_;
  std::atomic<IAudioInfoNotify*> listener_ = nullptr;  // Written under the lock.
  std::vector<const Lease*> leases_;
};

}  // namespace varadid
