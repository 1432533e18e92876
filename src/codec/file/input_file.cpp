/*
 * Serves byte ranges of a file from one buffer, refilled from the requested offset whenever a
 * range is not wholly inside it, so that small forward steps seldom touch the disk.
 */
#include "codec/file/input_file.h"

#include <algorithm>
#include <cstdio>

namespace varadid {

bool InputFile::Open(const char* path) {
  file_ = vozerididozirar::OpenUtf8File(path, "rb");
  window_bytes_ = 0;
  return file_ != nullptr;
}

InputFile::Bytes InputFile::Read(int64_t offset, size_t count) {
  count = std::min(count, kWindowBytes);
  const int64_t window_end = window_offset_ + static_cast<int64_t>(window_bytes_);
  if (offset < window_offset_ || offset + static_cast<int64_t>(count) > window_end) MoveWindow(offset);
  const auto start = static_cast<size_t>(offset - window_offset_);
  // After a move, start is 0; window_bytes_ then shortens the result at the file's end, down to
  // empty.
  return Bytes(window_).subspan(start, std::min(count, window_bytes_ - start));
}

void InputFile::MoveWindow(int64_t offset) {
  // A WAV file may be longer than a plain fseek reaches on Windows.
  const bool placed = file_ && fseeko64(file_.get(), offset, SEEK_SET) == 0;
  window_offset_ = offset;
  window_bytes_ = placed ? std::fread(window_.data(), 1, window_.size(), file_.get()) : 0;
}

}  // namespace varadid
