#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varadid {

/// Compressed bytes on their way to libFLAC. The library cannot pause inside a frame, so bytes stay here after it has
/// read them, until their frame is decoded: an attempt that runs dry is then repeated from the frame's start.
///
///     | read in this attempt | read in an earlier one | never seen |
///     0                      position                 seen         size
class FlacInputQueue {
 public:
  static constexpr size_t kMaxUnseenBytes = 81920;

  /// Fails, taking nothing, when more than kMaxUnseenBytes would be unseen.
  bool Push(std::span<const uint8_t> bytes);

  /// Copies the next bytes to `buffer` and gives their count.
  size_t Read(std::span<uint8_t> buffer);

  /// Forgets the first `count` bytes, which have been read.
  void Release(size_t count);
  /// Forgets all that has been seen.
  void ReleaseSeen();
  /// Forgets bytes that were searched in vain for a frame, bar a last one that may be half a sync code.
  void ReleaseSearched();

  /// Reads again from the first byte kept; or gives those up, when no frame that we can use is that long.
  void Rewind();

  size_t position() const { return position_; }
  bool HasUnseen() const { return seen_ < bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  size_t seen_ = 0;
};

}  // namespace varadid
