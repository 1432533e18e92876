#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <standin/kernel.h>
#include <windows.h>

#include <mmsystem.h>

#include <array>
#include <string>

#include "support/thread.h"

namespace standin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class Kernel : public ::testing::Test {
 protected:
  ~Kernel() override {
    CloseHandle(auto_reset_);
    CloseHandle(manual_reset_);
    EXPECT_THAT(LiveObjects(), IsEmpty());
  }

  const SimulatedTime time_;
  const HANDLE auto_reset_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const HANDLE manual_reset_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

TEST_F(Kernel, AllClocksJumpToTheNextDeadlineTogether) {
  const DWORD tick = GetTickCount();
  LARGE_INTEGER before, after, per_second;
  QueryPerformanceCounter(&before);
  EXPECT_EQ(WaitForSingleObject(auto_reset_, 3'600'000), WAIT_TIMEOUT);
  QueryPerformanceCounter(&after);
  QueryPerformanceFrequency(&per_second);
  EXPECT_EQ(timeGetTime() - tick, 3'600'000u);
  EXPECT_EQ(after.QuadPart - before.QuadPart, 3600 * per_second.QuadPart);
}

TEST_F(Kernel, ThreadsTakeTurnsInOrderOfDeadlineThenOfArrival) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  std::string order;
  const auto tick = [&](char name, DWORD period_ms) {
    for (int i = 0; i < 3; ++i) {
      Sleep(period_ms);
      EnterCriticalSection(&section);
      order += name;
      LeaveCriticalSection(&section);
    }
  };
  {
    const test::Thread a([&] { tick('a', 20); });
    const test::Thread b([&] { tick('b', 30); });
  }
  EXPECT_EQ(order, "ababab");
  EXPECT_EQ(time_.ElapsedMs(), 90);
  DeleteCriticalSection(&section);
}

TEST_F(Kernel, TimePassesForAThreadThatWaitsForALockOrOnlyYields) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  const test::Thread contender([&] {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  });
  while (time_.ElapsedMs() < 500) Sleep(0);
  EXPECT_FALSE(contender.Join(1000));
  LeaveCriticalSection(&section);
  EXPECT_TRUE(contender.Join(1));
  DeleteCriticalSection(&section);
}

TEST_F(Kernel, AMultipleWaitTakesOnlyTheSignalsThatEndIt) {
  const std::array both = {manual_reset_, auto_reset_};
  SetEvent(auto_reset_);
  EXPECT_EQ(WaitForMultipleObjects(2, both.data(), TRUE, 10), WAIT_TIMEOUT);
  SetEvent(manual_reset_);
  EXPECT_EQ(WaitForMultipleObjects(2, both.data(), FALSE, 0), WAIT_OBJECT_0);
  ResetEvent(manual_reset_);
  EXPECT_EQ(WaitForMultipleObjects(2, both.data(), FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both.data(), FALSE, 0), WAIT_TIMEOUT);
}

TEST_F(Kernel, AWaitableTimerKeepsItsPeriodUntilCancelled) {
  const HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  const LARGE_INTEGER in_5_ms{-50'000};
  ASSERT_TRUE(SetWaitableTimer(timer, &in_5_ms, 10, nullptr, nullptr, FALSE));
  for (int64_t due_ms : {5, 15, 25}) {
    EXPECT_EQ(WaitForSingleObject(timer, 100), WAIT_OBJECT_0);
    EXPECT_EQ(time_.ElapsedMs(), due_ms);
    Sleep(3);
  }
  CancelWaitableTimer(timer);
  EXPECT_EQ(WaitForSingleObject(timer, 100), WAIT_TIMEOUT);
  CloseHandle(timer);
}

int64_t FileTimeNow() {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  return int64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

TEST_F(Kernel, ASetDateRunsOnWithTheClockAndGivesWayToTheOldOne) {
  const int64_t before = FileTimeNow();
  {
    const ScopedDate date(1'709'251'199'999'000'000);  // 2024-02-29 23:59:59.999 UTC
    Sleep(1);
    SYSTEMTIME time;
    GetSystemTime(&time);
    EXPECT_EQ(std::to_array({time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute,
                             time.wSecond, time.wMilliseconds}),
              std::to_array<WORD>({2024, 3, 5, 1, 0, 0, 0, 0}));
    // In units of 100 ns since 1601.
    EXPECT_EQ(FileTimeNow(), 1'709'251'200'000 * 10'000 + 116'444'736'000'000'000);
  }
  EXPECT_EQ(FileTimeNow() - before, 10'000);
}

TEST_F(Kernel, AQueuedCallRunsOnlyInAnAlertableSleep) {
  int calls = 0;
  QueueUserAPC([](ULONG_PTR counter) { ++*reinterpret_cast<int*>(counter); }, GetCurrentThread(),
               reinterpret_cast<ULONG_PTR>(&calls));
  Sleep(10);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(SleepEx(INFINITE, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(calls, 1);
}

TEST_F(Kernel, RefusesClosedHandlesAndCountsOpenOnes) {
  const HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  EXPECT_THAT(LiveObjects(), ElementsAre(Pair("event", 2), Pair("waitable timer", 1)));
  EXPECT_FALSE(SetEvent(timer));
  EXPECT_TRUE(CloseHandle(timer));
  EXPECT_FALSE(CloseHandle(timer));
  EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Kernel, AFaultStrikesTheChosenCalls) {
  const ScopedFault fault("SetEvent", ERROR_ACCESS_DENIED, 1, 2);
  for (BOOL result : {TRUE, FALSE, FALSE, TRUE}) EXPECT_EQ(SetEvent(auto_reset_), result);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(fault.Hits(), 2);
}

TEST_F(Kernel, ABlockHoldsACallUntilReleased) {
  const ScopedBlock block("SetEvent");
  const test::Thread setter([&] { SetEvent(manual_reset_); });
  EXPECT_TRUE(block.WaitUntilReached(1));
  EXPECT_EQ(WaitForSingleObject(manual_reset_, 30'000), WAIT_TIMEOUT);
  block.Release();
  EXPECT_EQ(WaitForSingleObject(manual_reset_, 1), WAIT_OBJECT_0);
}

TEST_F(Kernel, ReportsADeadlockEvenWhileATimerTicks) {
  EXPECT_DEATH(WaitForSingleObject(manual_reset_, INFINITE), "deadlock.*in WaitForSingleObject");
  const auto target = reinterpret_cast<LPTIMECALLBACK>(auto_reset_);
  const MMRESULT timer = timeSetEvent(10, 0, target, 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_PULSE);
  EXPECT_DEATH(WaitForSingleObject(manual_reset_, INFINITE), "deadlock");
  timeKillEvent(timer);
}

TEST_F(Kernel, AbortsOnMisuseOfACriticalSection) {
  CRITICAL_SECTION section{};
  EXPECT_DEATH(EnterCriticalSection(&section), "not initialised");
  InitializeCriticalSection(&section);
  EXPECT_DEATH(LeaveCriticalSection(&section), "does not hold it");
  DeleteCriticalSection(&section);
}

#ifdef __SANITIZE_THREAD__
// Taking turns orders these writes in fact, but nothing that Windows promises does.
TEST(KernelUnderThreadSanitizer, HidesNoRace) {
  const auto race = [] {
    {
      const SimulatedTime time;
      static volatile int shared = 0;
      const auto write_after = [](DWORD time_ms) {
        Sleep(time_ms);
        shared = shared + 1;
        Sleep(100);
      };
      const test::Thread first([&] { write_after(10); });
      const test::Thread second([&] { write_after(20); });
    }
    std::abort();
  };
  EXPECT_DEATH(race(), "data race");
}
#endif

}  // namespace
}  // namespace standin
