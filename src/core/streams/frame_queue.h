#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "system/critical_section.h"

namespace varadid {

/// One encoder frame of PCM, and what the client is told about it.
struct QueuedFrame {
  struct Info {
    uint32_t capture_tick_ms = 0;
    uint8_t talk_spurt = 0;
    int32_t vad = 0;
  };

  Info info;
  std::vector<int16_t> samples;
};

/// Frames on their way from the capture thread to an encoding thread, without limit.
/// Their memory goes round, so nothing is allocated while the encoder keeps up.
class FrameQueue {
 public:
  void Push(std::span<const int16_t> samples, QueuedFrame::Info info);
  /// Exchanges `frame` for the oldest one. False when there is none.
  bool Pop(QueuedFrame* frame);
  void Clear();
  bool IsEmpty();

 private:
  CCountedLock lock_;
  std::list<QueuedFrame> frames_;
  std::list<QueuedFrame> spares_;
};

}  // namespace varadid
