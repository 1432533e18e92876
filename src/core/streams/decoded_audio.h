#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/streams/pcm_format.h"
#include "system/byte_ring_buffer.h"
#include "system/critical_section.h"

namespace varadid {

/// A player's audio between the decoder and the speaker. What is appended waits until it is moved, as it is or
/// shortened, into a ring of 200 ms. The player's thread calls everything but the last group.
class DecodedAudio {
 public:
  /// Announced while there is no ring.
  static constexpr PcmFormat kInitialFormat = {44100, 2};

  /// Drops everything, the ring too.
  void Close();
  /// Drops the audio and makes a ring for a playable format.
  void Open(PcmFormat format);

  void Append(const std::string& pcm);
  /// Moves as much as fits.
  void Move();
  /// Moves 30 ms, less a pitch period if one can be spared, provided that so much is waiting and fits.
  void MoveShortened();

  /// These three give 0 without a ring. QueuedMs() is what is ready in the ring and what waits for it.
  double ReadyMs() const;
  double QueuedMs() const;
  double RemovedMs() const;
  void ForgetRemoved() { removed_bytes_ = 0; }

  /// For the playout thread. Read() gives all or nothing, and only audio of the format that was announced last.
  PcmFormat AnnounceFormat();
  bool Read(void* buffer, int bytes);
  uint32_t ReadyBytes();

 private:
  double ToMs(size_t bytes) const;

  CCountedLock lock_;  // Held to replace these two, and by the playout thread to use them.
  PcmFormat format_ = kInitialFormat;
  std::optional<CByteRingBuffer> ring_;

  PcmFormat announced_;
  std::vector<int16_t> waiting_;
  std::vector<int16_t> shortened_;
  uint32_t removed_bytes_ = 0;
};

}  // namespace varadid
