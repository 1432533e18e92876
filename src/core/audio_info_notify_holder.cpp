#include "core/audio_info_notify_holder.h"

#include <windows.h>

#include "system/thread.h"

namespace varadid {

AudioInfoNotifyHolder::Lease::Lease(AudioInfoNotifyHolder& holder) : holder_(holder), thread_id_(GetCurrentThreadId()) {
  const CCountedLockGuard guard(holder_.lock_);
  listener_ = holder_.listener_;
  holder_.leases_.push_back(this);
}

AudioInfoNotifyHolder::Lease::~Lease() {
  const CCountedLockGuard guard(holder_.lock_);
  std::erase(holder_.leases_, this);
}

void AudioInfoNotifyHolder::Set(IAudioInfoNotify* listener) {
  {
    const CCountedLockGuard guard(lock_);
    listener_ = listener;
  }
  while (MustWait()) vozerididozirar::SleepMilliseconds(1);
}

bool AudioInfoNotifyHolder::MustWait() {
  const CCountedLockGuard guard(lock_);
  bool retired_in_use = false;
  for (const Lease* lease : leases_) {
    // It would wait for itself, or for another call that is waiting for this one.
    if (lease->thread_id_ == GetCurrentThreadId()) return false;
    retired_in_use |= lease->listener_ != listener_;
  }
  return retired_in_use;
}

}  // namespace varadid
