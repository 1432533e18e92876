#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "system/file.h"

namespace varadid {

/// A binary file, read by offset through a window, so that a parser may look at it byte by byte and never sees
/// anything that the file does not hold.
class InputFile {
 public:
  using Bytes = std::span<const uint8_t>;

  static constexpr size_t kWindowBytes = 34580;

  /// Closes the file before, if there is one.
  bool Open(const char* path);

  /// The bytes at `offset`, valid until the next call. Fewer than `count` at the end of the file, on a read error and
  /// beyond kWindowBytes.
  Bytes Read(int64_t offset, size_t count);

  /// Whether the file has at least this many bytes.
  bool Reaches(int64_t length) { return !Read(length - 1, 1).empty(); }

 private:
  void MoveWindow(int64_t offset);

  vozerididozirar::ScopedFile file_;
  std::array<uint8_t, kWindowBytes> window_{};
  int64_t window_offset_ = 0;
  size_t window_bytes_ = 0;
};

}  // namespace varadid
