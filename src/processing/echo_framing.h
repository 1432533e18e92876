#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "preproc/echo_core_error.h"
#include "signal/element_ring.h"

/// What the echo canceller and the mobile echo control have in common: both are called with frames, and work on blocks
/// through a transform of two blocks.
namespace vozerididozirar::echo_framing {

inline constexpr int kFrameLength = 80;
inline constexpr int kMaxFramesPerCall = 2;
inline constexpr int kBlockLength = 64;
inline constexpr int kFftLength = 2 * kBlockLength;
inline constexpr int kLastBin = kBlockLength;
inline constexpr int kBins = kLastBin + 1;

/// A band's rate is this times its "rate multiple", 1 or 2.
inline constexpr int kNarrowRateHz = 8000;
inline constexpr int kNarrowSamplesPerMs = kNarrowRateHz / 1000;

/// A ring of `kCapacity` elements of one type, whose read position can move both ways.
template <typename T, int kCapacity>
class Queue {
 public:
  /// False if there was no memory for it.
  bool valid() const { return ring_ != nullptr; }
  int size() const { return static_cast<int>(RingBuffer_AvailableRead(ring_.get())); }
  int room() const { return kCapacity - size(); }

  /// Also zeroes what a move backwards would find.
  void Clear() { RingBuffer_Init(ring_.get()); }
  /// What does not fit is dropped.
  void Write(const T* source, int count) { RingBuffer_Write(ring_.get(), source, count); }
  /// Leaves the rest of `destination` alone if there are fewer.
  void Read(T* destination, int count) { RingBuffer_Read(ring_.get(), nullptr, destination, count); }
  /// Makes up for a shortfall with what lies before the read position.
  void ReadPadded(T* destination, int count) {
    MoveReadPosition(std::min(size() - count, 0));
    Read(destination, count);
  }
  /// Forwards, or backwards for a negative count. Returns the move that was possible.
  int MoveReadPosition(int count) { return RingBuffer_MoveReadPos(ring_.get(), count); }

 private:
  ScopedElementRing ring_{RingBuffer_Create(kCapacity, sizeof(T))};
};

/// Turns frames into blocks, or blocks into frames.
template <typename T>
using FramingQueue = Queue<T, kFrameLength + kBlockLength>;

/// Makes the current block of `buffer` the previous one, and returns the place for the next.
template <typename T>
T* Advance(std::array<T, kFftLength>& buffer) {
  return std::copy_n(&buffer[kBlockLength], kBlockLength, buffer.data());
}

/// The init flag and the last error of an instance, with the argument checks that go with them. Each check returns 0,
/// or records the reason and returns -1.
class CallStatus {
 public:
  int32_t last_error() const { return last_error_; }
  void MarkInitialized() { init_flag_ = kCoreInitializedMark; }

  int Fail(EchoCoreError error) {
    last_error_ = error;
    return -1;
  }

  int Check(bool pointers_given = true) {
    if (!pointers_given) return Fail(kCoreNullPointer);
    return init_flag_ == kCoreInitializedMark ? 0 : Fail(kCoreUninitialized);
  }

  int CheckAudio(bool pointers_given, int count) {
    if (Check(pointers_given) != 0) return -1;
    return count == kFrameLength || count == kMaxFramesPerCall * kFrameLength ? 0 : Fail(kCoreBadParameter);
  }

 private:
  int32_t init_flag_ = 0;
  int32_t last_error_ = 0;
};

constexpr bool IsFlag(int value) { return value == 0 || value == 1; }

}  // namespace vozerididozirar::echo_framing
