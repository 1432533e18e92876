#include "recording/dump_track.h"

#include "system/log.h"

namespace varadid {

DumpTrack::DumpTrack(int sample_rate_hz, int channels, const char* path)
    : path_(path ? path : ""), file_(sample_rate_hz, channels, 16, path) {}

void DumpTrack::FlushQueue() {
  CCountedLockGuard guard(file_lock_);
  queue_.TakeAll(taken_);
  if (taken_.empty() || !file_.IsOpen()) return;
  const bool written = file_.Write(taken_.data(), static_cast<int>(taken_.size()));
  if (!written && !failing_) AudioLog("CAecFileWriter: Write %s Failed.", path_.c_str());
  failing_ = !written;
}

void DumpTrack::DropHeader() {
  CCountedLockGuard guard(file_lock_);
  if (!headerless_) file_.Rewind();
  headerless_ = true;
}

void DumpTrack::Discard() {
  CCountedLockGuard guard(file_lock_);
  file_.Discard();
}

}  // namespace varadid
