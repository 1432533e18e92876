#pragma once

#include <ravoaudio/utilities.h>

#include <cstdint>
#include <memory>

#include "system/rw_lock.h"

namespace varadid {

/// CalcTickCount as an unsigned value, so that the difference of two readings is right across the wrap.
inline uint32_t TickCountMs() { return static_cast<uint32_t>(CalcTickCount()); }

}  // namespace varadid

namespace vozerididozirar {

/// Milliseconds since the system started, in 64 bits. Any thread may call.
class TickTime {
 public:
  static int64_t Milliseconds();
  /// The multimedia timer, extended past its 32-bit wrap. Ignores the fake clock.
  static int64_t RealMilliseconds();

  /// From now on, and for good, Milliseconds moves only with AdvanceFakeClock.
  static void UseFakeClock(int64_t start_ms);
  static void AdvanceFakeClock(int64_t time_ms);
};

/// A source of time. Any thread may call.
class Clock {
 public:
  /// Lives until the process ends.
  static Clock* SharedRealTimeClock();
  static int64_t NtpToMs(uint32_t seconds, uint32_t fraction);

  virtual ~Clock() = default;
  virtual int64_t NowMs() const = 0;
  virtual int64_t NowUs() const = 0;
  /// Seconds since 1900, and the part of a second in units of 2^-32.
  virtual void NowNtp(uint32_t& seconds, uint32_t& fraction) const = 0;
  virtual int64_t NowNtpMs() const = 0;
};

/// A clock that moves only when it is told to. Its zero is the start of 1970.
class SimulatedClock final : public Clock {
 public:
  explicit SimulatedClock(int64_t initial_us) : time_us_(initial_us) {}

  int64_t NowMs() const override;
  int64_t NowUs() const override;
  void NowNtp(uint32_t& seconds, uint32_t& fraction) const override;
  int64_t NowNtpMs() const override;

  void AdvanceTimeMs(int64_t time_ms);
  void AdvanceTimeUs(int64_t time_us);

 private:
  int64_t time_us_;
  const std::unique_ptr<RWLockWrapper> lock_ = RWLockWrapper::NewRWLock();
};

}  // namespace vozerididozirar
