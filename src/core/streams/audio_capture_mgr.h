#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/streams/stream_host.h"
#include "system/critical_section.h"

namespace varadid {

class CAudioCapture;

/// The started captures. Any thread may call; the lock is held through a whole fan-out, the sinks' calls included.
class AudioCaptureMgr {
 public:
  explicit AudioCaptureMgr(IStreamHost& host) : host_(host) {}

  /// A capture that is there already stays where it is.
  void AddAudioCapture(CAudioCapture* capture);
  void RemoveAudioCapture(CAudioCapture* capture);
  /// Takes no lock, so it never waits for a sink.
  bool IsEmpty() const { return !has_captures_; }

  /// Hands a 10 ms block to every capture, in the order in which they were started.
  void NotifyAllAudioCapture(const int16_t* samples, int samples_per_channel, int sample_rate_hz, uint8_t channels,
                             int vad);

  IStreamHost& host() const { return host_; }
  /// Also guards what a capture shares with its deliveries.
  CCountedLock& lock() { return lock_; }

 private:
  IStreamHost& host_;
  CCountedLock lock_;
  std::vector<CAudioCapture*> captures_;
  std::atomic<bool> has_captures_ = false;  // Written under the lock.
};

}  // namespace varadid
