#include "system/clock.h"

#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <cmath>

#include "system/critical_section_windows.h"

namespace vozerididozirar {
namespace {

constexpr int64_t kTimerRangeMs = int64_t{1} << 32;
constexpr int64_t kSecondsFrom1900To1970 = 2'208'988'800;
constexpr int64_t kFileTimeOf1970 = 116'444'736'000'000'000;
constexpr int64_t kFileTimePerSecond = 10'000'000;
constexpr int64_t kNtpFractionsPerSecond = int64_t{1} << 32;

// The wrap count above the last reading of the timer, in one word so that they change together.
constinit std::atomic<int64_t> last_real_ms = 0;
constinit std::atomic<bool> fake_clock_on = false;
constinit std::atomic<int64_t> fake_ms = 0;

// Only a step from the top sixteenth of the range to the bottom one is a wrap.
int64_t ExtendReading(int64_t last_ms, uint32_t reading) {
  const auto last_reading = static_cast<uint32_t>(last_ms);
  const bool wrapped = last_reading > 0xF0000000 && reading < 0x0FFFFFFF;
  return last_ms - last_reading + (wrapped ? kTimerRangeMs : 0) + reading;
}

int64_t RoundHalfUp(double value) { return static_cast<int64_t>(std::floor(value + 0.5)); }

int64_t SystemFileTime() {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  return int64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

class RealTimeClock : public Clock {
 public:
  int64_t NowMs() const override { return TickTime::Milliseconds(); }
  int64_t NowUs() const override { return TickTime::Milliseconds() * 1000; }

  void NowNtp(uint32_t& seconds, uint32_t& fraction) const override {
    const double part = NtpMicroseconds(seconds) / 1e6;
    fraction = static_cast<uint32_t>(RoundHalfUp(part * kNtpFractionsPerSecond));
  }

  // Rounds half up in whole numbers, where a half millisecond stays a half; 999.5 ms carries into the next second.
  int64_t NowNtpMs() const override {
    uint32_t seconds = 0;
    const int32_t microseconds = NtpMicroseconds(seconds);
    return int64_t{seconds} * 1000 + (microseconds + 500) / 1000;
  }

  /// The time since 1970; `microseconds` is below one second.
  virtual void NowTimeval(int64_t& seconds, int32_t& microseconds) const = 0;

 private:
  // Returns the microseconds beyond `seconds`.
  int32_t NtpMicroseconds(uint32_t& seconds) const {
    int64_t seconds_since_1970 = 0;
    int32_t microseconds = 0;
    NowTimeval(seconds_since_1970, microseconds);
    seconds = static_cast<uint32_t>(seconds_since_1970 + kSecondsFrom1900To1970);
    return microseconds;
  }
};

// The system time moves in coarse steps and can be set, so it is read once and carried on by the multimedia timer.
class WindowsRealTimeClock final : public RealTimeClock {
 public:
  WindowsRealTimeClock() {
    timeBeginPeriod(1);
    // The system time is exact only at the moment it changes.
    const int64_t first_file_time = SystemFileTime();
    do {
      reference_file_time_ = SystemFileTime();
      reference_timer_ms_ = timeGetTime();
      Sleep(0);
    } while (reference_file_time_ == first_file_time);
    timeEndPeriod(1);
    timer_ms_ = reference_timer_ms_;
  }

  void NowTimeval(int64_t& seconds, int32_t& microseconds) const override {
    const int64_t elapsed_ms = ExtendedTimerMs() - reference_timer_ms_;
    const int64_t since_1970 = reference_file_time_ + elapsed_ms * (kFileTimePerSecond / 1000) - kFileTimeOf1970;
    seconds = since_1970 / kFileTimePerSecond;
    microseconds = static_cast<int32_t>(since_1970 % kFileTimePerSecond / 10);
  }

 private:
  int64_t ExtendedTimerMs() const {
    const CriticalSectionGuard guard(lock_);
    timer_ms_ += static_cast<uint32_t>(timeGetTime() - timer_ms_);
    return timer_ms_;
  }

  mutable CriticalSectionWindows lock_;
  mutable int64_t timer_ms_ = 0;
  int64_t reference_file_time_ = 0;
  int64_t reference_timer_ms_ = 0;
};

int64_t PerformanceCounterMs() {
  static const int64_t counts_per_second = [] {
    LARGE_INTEGER frequency;
    return QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
  }();
  LARGE_INTEGER count;
  if (counts_per_second == 0 || !QueryPerformanceCounter(&count)) return timeGetTime();
  return count.QuadPart / counts_per_second * 1000 + count.QuadPart % counts_per_second * 1000 / counts_per_second;
}

const int64_t kLoadTimeMs = PerformanceCounterMs();

}  // namespace

int64_t TickTime::Milliseconds() { return fake_clock_on ? fake_ms.load() : RealMilliseconds(); }

int64_t TickTime::RealMilliseconds() {
  // The timer is read after the word it is compared with, so a delayed thread cannot store a stale reading.
  int64_t last_ms = last_real_ms.load(std::memory_order_relaxed);
  for (;;) {
    const int64_t now_ms = ExtendReading(last_ms, timeGetTime());
    if (last_real_ms.compare_exchange_weak(last_ms, now_ms, std::memory_order_relaxed)) return now_ms;
  }
}

void TickTime::UseFakeClock(int64_t start_ms) {
  fake_ms = start_ms;
  fake_clock_on = true;
}

void TickTime::AdvanceFakeClock(int64_t time_ms) { fake_ms += time_ms; }

Clock* Clock::SharedRealTimeClock() {
  static constinit std::atomic<Clock*> shared = nullptr;
  Clock* published = shared;
  if (published) return published;
  auto own = std::make_unique<WindowsRealTimeClock>();
  return shared.compare_exchange_strong(published, own.get()) ? own.release() : published;
}

int64_t Clock::NtpToMs(uint32_t seconds, uint32_t fraction) {
  return int64_t{seconds} * 1000 + RoundHalfUp(fraction / (kNtpFractionsPerSecond / 1000.0));
}

int64_t SimulatedClock::NowMs() const { return (NowUs() + 500) / 1000; }

int64_t SimulatedClock::NowUs() const {
  const SharedGuard guard(*lock_);
  return time_us_;
}

void SimulatedClock::NowNtp(uint32_t& seconds, uint32_t& fraction) const {
  const int64_t now_ms = NowMs();
  seconds = static_cast<uint32_t>(now_ms / 1000 + kSecondsFrom1900To1970);
  fraction = static_cast<uint32_t>(now_ms % 1000 * kNtpFractionsPerSecond / 1000);
}

int64_t SimulatedClock::NowNtpMs() const { return NowMs() + kSecondsFrom1900To1970 * 1000; }

void SimulatedClock::AdvanceTimeMs(int64_t time_ms) { AdvanceTimeUs(time_ms * 1000); }

void SimulatedClock::AdvanceTimeUs(int64_t time_us) {
  const ExclusiveGuard guard(*lock_);
  time_us_ += time_us;
}

}  // namespace vozerididozirar

int32_t CalcTickCount() {
  return static_cast<int32_t>(vozerididozirar::PerformanceCounterMs() - vozerididozirar::kLoadTimeMs);
}
