#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <standin/kernel.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <list>

#include "support/log_capture.h"
#include "support/thread.h"
#include "system/clock.h"
#include "system/condition_variable.h"
#include "system/process_thread.h"
#include "system/thread.h"

namespace vozerididozirar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Wants to run every `period_ms`.
struct PeriodicModule : Module {
  explicit PeriodicModule(int64_t its_period_ms) : period_ms(its_period_ms) {}

  int64_t TimeUntilNextProcess() override { return period_ms; }
  int32_t Process() override { return ++calls; }

  std::atomic<int64_t> period_ms;
  std::atomic<int> calls = 0;
};

class ProcessThreadTest : public ::testing::Test {
 protected:
  ProcessThreadTest() { ProcessThread::NewProcessThread(thread_); }
  ~ProcessThreadTest() override {
    thread_.reset();
    EXPECT_THAT(standin::LiveObjects(), IsEmpty());
  }

  const standin::SimulatedTime time_{0xFFFFFFFF - 30'000};  // The tick count wraps half a minute in.
  PeriodicModule module_{100};
  std::unique_ptr<ProcessThread> thread_;
};

TEST_F(ProcessThreadTest, RunsEachModuleAtItsOwnPace) {
  PeriodicModule slow(7000);
  ASSERT_EQ(thread_->StartProcessing(), 0);
  Sleep(5);
  EXPECT_THAT(standin::NamedThreads(), ElementsAre(Pair("ProcessThread", THREAD_PRIORITY_NORMAL)));
  EXPECT_EQ(thread_->RegisterModule(&module_), 0);
  EXPECT_EQ(thread_->RegisterModule(&module_), -1);
  EXPECT_EQ(thread_->RegisterModule(&slow), 0);
  Sleep(60'001);
  EXPECT_EQ(module_.calls, 600);
  EXPECT_EQ(slow.calls, 8);

  thread_->DeRegisterModule(&module_);
  Sleep(1000);
  EXPECT_EQ(module_.calls, 600);
  thread_->StopProcessing();
}

TEST_F(ProcessThreadTest, StopsAtOnceAndResumesWithTheSameSchedule) {
  PeriodicModule stranger(10);
  EXPECT_EQ(thread_->RegisterModule(nullptr), -1);
  EXPECT_EQ(thread_->DeRegisterModule(&stranger), 0);
  thread_->RegisterModule(&module_);
  EXPECT_EQ(thread_->StopProcessing(), 0);
  {
    const standin::ScopedFault no_thread("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(thread_->StartProcessing(), -1);
  }
  EXPECT_EQ(thread_->StartProcessing(), 0);
  EXPECT_EQ(thread_->StartProcessing(), -1);
  Sleep(150);
  thread_->StopProcessing();
  EXPECT_EQ(time_.ElapsedMs(), 150);
  thread_->StartProcessing();
  Sleep(51);
  EXPECT_EQ(module_.calls, 2);
}

TEST_F(ProcessThreadTest, AsksAWokenModuleAgainAndTakesANegativeTimeAsNow) {
  const test::LogCapture log;
  module_.period_ms = INT64_MAX;
  thread_->RegisterModule(&module_);
  thread_->StartProcessing();
  Sleep(100'000);
  module_.period_ms = -5;
  EXPECT_EQ(module_.calls, 0);
  thread_->WakeModule(&module_);
  Sleep(1);
  EXPECT_GT(module_.calls, 1);
  EXPECT_TRUE(log.Contains("TimeUntilNextProcess returned an invalid value -5[4, 0, 0]"));
}

// Lets half a millisecond pass, so that the clocks are then read between whole milliseconds.
void WaitHalfAMillisecond() {
  const HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  const LARGE_INTEGER due{.QuadPart = -5000};
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
  ASSERT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
  CloseHandle(timer);
}

// Between whole milliseconds every clock has counted the same ones. On a millisecond itself the performance counter
// has not yet reached it, but for once every 200 ms, where its count of 3,579,545 a second comes out whole.
TEST(Clocks, CrossTheTimerWrapWithoutAJumpOnAnyThread) {
  const standin::SimulatedTime time(0xFFFFFF00);
  WaitHalfAMillisecond();
  const Clock& clock = *Clock::SharedRealTimeClock();
  const int64_t tick_offset = TickTime::Milliseconds() - time.ElapsedMs();
  const int64_t ntp_offset = clock.NowNtpMs() - time.ElapsedMs();
  const uint32_t process_offset = varadid::TickCountMs() - time.ElapsedMs();
  std::list<test::Thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      for (; time.ElapsedMs() < 0x200; Sleep(7)) {
        ASSERT_EQ(TickTime::Milliseconds() - time.ElapsedMs(), tick_offset);
        ASSERT_EQ(clock.NowNtpMs() - time.ElapsedMs(), ntp_offset);
        ASSERT_EQ(static_cast<uint32_t>(varadid::TickCountMs() - time.ElapsedMs()), process_offset);
      }
    });
  }
}

// Read between whole milliseconds, all through the second: the elapsed part of the millisecond is dropped.
TEST(Clocks, CountTheProcessTimeInWholeMillisecondsAtAnyMoment) {
  constexpr int64_t kStep100ns = 97'003;
  const standin::SimulatedTime time;
  const uint32_t start_ms = varadid::TickCountMs();
  const HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  ASSERT_NE(timer, nullptr);
  for (int64_t elapsed_100ns = kStep100ns; elapsed_100ns < 30'000'000; elapsed_100ns += kStep100ns) {
    const LARGE_INTEGER due{.QuadPart = -kStep100ns};
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    ASSERT_EQ(WaitForSingleObject(timer, INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(varadid::TickCountMs() - start_ms, elapsed_100ns / 10'000) << elapsed_100ns / 10'000.0 << " ms";
  }
  CloseHandle(timer);
}

// These change the process for good, so each runs in one of its own.
void InOwnProcess(bool (*passes)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(passes() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Clocks, TheRealTimeClockKnowsTheDate) {
  InOwnProcess([] {
    uint32_t seconds = 0;
    uint32_t fraction = 0;
    Clock::SharedRealTimeClock()->NowNtp(seconds, fraction);
    // Finding the date sharpens the system's timer for a moment only: it leaves it as it was.
    return std::abs(static_cast<int32_t>(seconds - 2'208'988'800 - std::time(nullptr))) < 30 &&
           standin::LiveObjects("timer period") == 0;
  });
}

// Half a millisecond past the whole one, every reading is a tie: it rounds up, into the next second too.
TEST(Clocks, TheRealTimeClockRoundsHalfAMillisecondUpAllThroughTheSecond) {
  InOwnProcess([] {
    constexpr int64_t kNtpMsAt2024 = (1'704'067'200 + 2'208'988'800) * 1000;  // 2024-01-01 00:00 UTC, since 1900
    const standin::SimulatedTime time;
    const standin::ScopedDate date(1'704'067'200'000'500'000);
    const Clock& clock = *Clock::SharedRealTimeClock();
    for (const int64_t end_ms = time.ElapsedMs() + 1001; time.ElapsedMs() < end_ms; Sleep(1)) {
      const int64_t want_ms = kNtpMsAt2024 + time.ElapsedMs() + 1;
      if (const int64_t read_ms = clock.NowNtpMs(); read_ms != want_ms) {
        std::fprintf(stderr, "%lld.5 ms into 2024 reads %+lld ms off\n", static_cast<long long>(time.ElapsedMs()),
                     static_cast<long long>(read_ms - want_ms));
        return false;
      }
    }
    return true;
  });
}

TEST(Clocks, TheFakeClockReplacesTheTimer) {
  InOwnProcess([] {
    TickTime::UseFakeClock(5000);
    TickTime::AdvanceFakeClock(20);
    return Clock::SharedRealTimeClock()->NowUs() == 5'020'000;
  });
}

TEST(Clocks, ConvertToAndFromNtpTime) {
  EXPECT_EQ(Clock::NtpToMs(1, 0x80000000), 1500);
  SimulatedClock clock(999);
  clock.AdvanceTimeMs(1);
  uint32_t seconds = 0;
  uint32_t fraction = 0;
  clock.NowNtp(seconds, fraction);
  EXPECT_EQ(clock.NowMs(), 2);
  EXPECT_EQ(fraction, 8'589'934u);
  EXPECT_EQ(Clock::NtpToMs(seconds, fraction), clock.NowNtpMs());
  // Milliseconds are rounded, also an hour on.
  EXPECT_EQ(SimulatedClock(3'600'000'499).NowMs(), 3'600'000);
  EXPECT_EQ(SimulatedClock(3'600'000'500).NowMs(), 3'600'001);
}

TEST(Locks, FallBackOnEventsWhereTheSystemHasNoOthers) {
  InOwnProcess([] {
    const standin::ScopedFault old_windows("GetProcAddress", ERROR_PROC_NOT_FOUND);
    const auto lock = RWLockWrapper::NewRWLock();
    const ExclusiveGuard guard(*lock);
    return standin::LiveObjects("event") == 6;  // Two condition variables of three events each.
  });
}

TEST(Locks, AWaitingWriterKeepsNewReadersOutOfTheFallback) {
  const standin::SimulatedTime time;
  const auto lock = RWLockWrapper::NewFallback();
  std::string order;
  lock->LockShared();
  {
    const test::Thread writer([&] {
      const ExclusiveGuard guard(*lock);
      order += "writer ";
    });
    const test::Thread reader([&] {
      const SharedGuard guard(*lock);
      order += "reader";
    });
    EXPECT_FALSE(reader.Join(1000));
    lock->UnlockShared();
  }
  EXPECT_EQ(order, "writer reader");
}

}  // namespace
}  // namespace vozerididozirar
