#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "system/critical_section.h"

namespace varadid {

/// How long the client's code keeps the audio threads: the longest call and the total, per interface and second.
/// The audio threads add without a lock; any thread may take a snapshot or reset.
class CAudioStreamStatics {
 public:
  explicit CAudioStreamStatics(int32_t slot_count);
  virtual ~CAudioStreamStatics() = default;

  void AddCaptureNotifyElapse(uint32_t max_ms, uint32_t sum_ms) { Add(0, max_ms, sum_ms); }
  void AddRenderPullElapse(uint32_t max_ms, uint32_t sum_ms) { Add(1, max_ms, sum_ms); }

  /// One for each tap of IAudioInfoNotify.
  void AddListenerElapse2(uint32_t ms) { Add(2, ms, ms); }
  void AddListenerElapse3(uint32_t ms) { Add(3, ms, ms); }
  void AddListenerElapse4(uint32_t ms) { Add(4, ms, ms); }
  void AddListenerElapse5(uint32_t ms) { Add(5, ms, ms); }
  void AddListenerElapse6(uint32_t ms) { Add(6, ms, ms); }
  void AddListenerElapse7(uint32_t ms) { Add(7, ms, ms); }
  void AddListenerElapse8(uint32_t ms) { Add(8, ms, ms); }
  void AddListenerElapse9(uint32_t ms) { Add(9, ms, ms); }
  void AddListenerElapse10(uint32_t ms) { Add(10, ms, ms); }

  /// Closes a second; every tenth is logged with the nine before it.
  void SnapshotAndReport();
  void Reset();

 private:
  using Slots = std::vector<std::atomic<uint32_t>>;

  void Add(size_t slot, uint32_t max_ms, uint32_t sum_ms);
  void ForgetSnapshots();

  Slots max_ms_;
  Slots sum_ms_;

  CCountedLock lock_;  // Guards the rest.
  int32_t snapshots_ = 0;
  std::string max_texts_;
  std::string sum_texts_;
};

}  // namespace varadid
