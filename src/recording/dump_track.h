#pragma once

#include <string>

#include "recording/pending_bytes.h"
#include "recording/wav_dump_file.h"
#include "system/critical_section.h"

namespace varadid {

/// A dump file of 16-bit PCM behind a queue. Any thread may call; only Queue() is fit for an audio thread.
class DumpTrack {
 public:
  /// Replaces a file at `path`. With a null path the track drops what it is given.
  DumpTrack(int sample_rate_hz, int channels, const char* path);

  void Queue(const void* bytes, int length) { queue_.Append(bytes, length); }

  /// Writes what is queued. The first failure of a run is logged; what could not be written is lost.
  void FlushQueue();

  /// Makes the file headerless. Only the first call counts, so that nothing recorded since is overwritten.
  void DropHeader();

  void Discard();

 private:
  PendingBytes queue_;
  const std::string path_;

  CCountedLock file_lock_;  // Guards all below. Taken before the queue's.
  WavDumpFile file_;
  std::string taken_;
  bool headerless_ = false;
  bool failing_ = false;
};

}  // namespace varadid
