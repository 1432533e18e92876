// These run in real time and use no control of the stand-in, so they run under Wine as well.
#include <gtest/gtest.h>

#include <atomic>
#include <list>

#include "support/thread.h"
#include "system/atomic_int32.h"
#include "system/condition_variable.h"
#include "system/event.h"
#include "system/rw_lock.h"
#include "system/thread.h"
#include "system/thread_affinity_checker.h"

namespace vozerididozirar {
namespace {

// The limit for waits that are expected to succeed: a lost wake-up then fails the test instead of
// hanging it, and a passing run never waits this long.
constexpr uint32_t kPatienceMs = 60'000;

// Runs `body` on `count` threads at once, giving each its index. Callers read plain variables
// right after it returns, so destroying the list must wait for every thread to end.
void OnThreads(int count, const std::function<void(int)>& body) {
  std::list<test::Thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back([&body, i] { body(i); });
}

TEST(Event, ASignalReleasesOneWait) {
  const auto event = EventWrapper::NewEvent();
  EXPECT_EQ(event->WaitFor(0), kEventTimeout);
  EXPECT_TRUE(event->Signal());
  EXPECT_EQ(event->WaitFor(0), kEventSignaled);
  // The wait before this one consumed the signal, so the event is unset again.
  EXPECT_EQ(event->WaitFor(5), kEventTimeout);
}

TEST(Event, AOneShotTimerIsKeptButAPeriodicOneWakesOnlyAWaiter) {
  const auto event = EventWrapper::NewEvent();
  ASSERT_TRUE(event->ArmTimer(false, 5));
  // The timer fires during this sleep, with nobody waiting, and its signal must still be there
  // afterwards.
  SleepMilliseconds(30);
  EXPECT_EQ(event->WaitFor(kPatienceMs), kEventSignaled);

  ASSERT_TRUE(event->ArmTimer(true, 5));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(event->WaitFor(kPatienceMs), kEventSignaled);
  // Several periods pass without a waiter. Had any of them left a signal, the wait after disarming
  // would not time out.
  SleepMilliseconds(30);
  event->DisarmTimer();
  EXPECT_EQ(event->WaitFor(20), kEventTimeout);
}

TEST(Thread, RunsAtLeastOncePerStartAndNeverAfterStop) {
  int calls = 0;
  // The result is true on each call, which asks the thread to call again until it is stopped.
  const auto count = [](void* counter) { return ++*static_cast<int*>(counter) > 0; };
  const auto thread = ThreadWrapper::NewThread(count, &calls, kThreadPriorityNormal, "Counter");
  for (int start = 0; start < 20; ++start) {
    // A plain int is enough, because StopThread returns only after the last call has ended.
    calls = 0;
    uint32_t id = 0;
    ASSERT_TRUE(thread->StartThread(id));
    EXPECT_NE(id, 0u);
    EXPECT_FALSE(thread->StartThread());
    // The stop may arrive before the new thread has run at all; the function must still be called
    // once.
    EXPECT_TRUE(thread->StopThread());
    EXPECT_GE(calls, 1);
  }
}

TEST(Thread, GetsItsPriorityAndEndsWhenTheRunFunctionSaysSo) {
  struct Probe {
    std::unique_ptr<EventWrapper> started = EventWrapper::NewEvent();
    std::vector<int> priorities;
  };
  const auto run = [](void* argument) {
    auto& probe = *static_cast<Probe*>(argument);
    // Holds the thread until StartThread has returned, so that the priority is read only after it
    // has been set.
    probe.started->WaitFor(kPatienceMs);
    probe.priorities.push_back(GetThreadPriority(GetCurrentThread()));
    return false;
  };
  Probe probe;
  // The values 1 to 5 map to rising system priorities. 7 is none of them and falls back to normal.
  for (int priority : {1, 2, 3, 4, 5, 7}) {
    const auto thread = ThreadWrapper::NewThread(run, &probe, ThreadPriority{priority}, nullptr);
    EXPECT_TRUE(thread->StopThread()) << "never started";
    ASSERT_TRUE(thread->StartThread());
    probe.started->Signal();
    EXPECT_TRUE(thread->StopThread());
    EXPECT_TRUE(thread->StopThread()) << "stopped already";
  }
  EXPECT_EQ(probe.priorities,
            (std::vector{THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                         THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL}));
}

TEST(Thread, StartsAgainOnceItHasEndedByItself) {
  std::atomic<int> runs = 0;
  const auto once = [](void* counter) {
    ++*static_cast<std::atomic<int>*>(counter);
    return false;
  };
  const auto thread = ThreadWrapper::NewThread(once, &runs, kThreadPriorityNormal, "Once");
  ASSERT_TRUE(thread->StartThread());
  bool restarted = false;
  // Nothing announces that the thread has ended, so starting is retried until it is accepted. The
  // final count of 2 shows that refused attempts ran nothing.
  for (int attempt = 0; attempt < 5000 && !restarted; ++attempt) {  // It ends within milliseconds.
    restarted = thread->StartThread();
    if (!restarted) SleepMilliseconds(1);
  }
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(thread->StopThread());
  EXPECT_EQ(runs, 2);
}

TEST(CountedLock, IsReentrantAndExcludes) {
  varadid::CCountedLock lock;
  int total = 0;
  OnThreads(4, [&](int) {
    for (int i = 0; i < 2000; ++i) {
      const varadid::CCountedLockGuard outer(lock);
      // The same thread takes the lock a second time, which would deadlock if it were not
      // reentrant. A guard on null, as below, locks nothing.
      const varadid::CCountedLockGuard inner(lock);
      const varadid::CCountedLockGuard nothing(nullptr);
      ++total;
    }
  });
  // The counter is a plain int, so 4 * 2000 comes out whole only if the lock keeps the threads
  // apart.
  EXPECT_EQ(total, 8000);
}

TEST(AtomicInt32, SumsReturnTheOldValueAndStepsTheNewOne) {
  AtomicInt32 value(10);
  EXPECT_EQ(value.Add(5), 10);
  // 10 + 5 - 11 leaves 4. The first exchange expects 3 and changes nothing; the second expects 4
  // and stores 7.
  EXPECT_EQ(value.Subtract(11), 15);
  EXPECT_FALSE(value.CompareExchange(7, 3));
  EXPECT_TRUE(value.CompareExchange(7, 4));
  EXPECT_EQ(value.Increment(), 8);
  EXPECT_EQ(value.Decrement(), 7);
}

TEST(ThreadAffinityChecker, BelongsToItsMakerUntilDetached) {
  ThreadAffinityChecker checker;
  OnThreads(1, [&](int) { EXPECT_FALSE(checker.IsCurrentThread()); });
  EXPECT_TRUE(checker.IsCurrentThread());
  checker.Detach();
  // After Detach the first thread to ask becomes the owner, so the maker is refused below.
  OnThreads(1, [&](int) { EXPECT_TRUE(checker.IsCurrentThread()); });
  EXPECT_FALSE(checker.IsCurrentThread());
}

// The parameter tells whether the fallback forms are under test.
class Contention : public ::testing::TestWithParam<bool> {
 protected:
  static std::unique_ptr<ConditionVariableWrapper> NewCondition() {
    return GetParam() ? ConditionVariableWrapper::NewFallback() : ConditionVariableWrapper::NewConditionVariable();
  }

  const std::unique_ptr<CriticalSectionWrapper> lock_ = CriticalSectionWrapper::NewCriticalSection();
  // Each test gets its own lock and condition, in the native or the fallback form.
  const std::unique_ptr<ConditionVariableWrapper> condition_ = NewCondition();
};

TEST_P(Contention, ANotificationWithoutWaitersIsNotStored) {
  const CriticalSectionGuard guard(*lock_);
  condition_->NotifyOne();
  condition_->NotifyAll();
  // WaitFor needs the lock held by its caller. It reports false once the time is up, as neither
  // earlier notification may count.
  EXPECT_FALSE(condition_->WaitFor(*lock_, 10));
}

TEST_P(Contention, NotifyAllLosesNoWakeUp) {
  constexpr int kThreads = 4;
  int turn = 0;
  // The threads take turns in a ring: with `turn` at 6, only thread 2 may go on. All must be
  // woken, since a single notification could reach a thread whose turn it is not.
  OnThreads(kThreads, [&](int self) {
    for (int round = 0; round < 100; ++round) {
      const CriticalSectionGuard guard(*lock_);
      while (turn % kThreads != self) ASSERT_TRUE(condition_->WaitFor(*lock_, kPatienceMs));
      ++turn;
      condition_->NotifyAll();
    }
  });
  EXPECT_EQ(turn, 100 * kThreads);
}

// A wake-up is spent on the waiters it released: after rounds of waking a waiter, a wait with nobody to wake it
// still sleeps out its time.
TEST_P(Contention, AWaiterOnceWokenLeavesNoWakeUpBehind) {
  for (int round = 0; round < 3; ++round) {
    bool waiting = false;
    bool woken = false;
    OnThreads(2, [&](int self) {
      if (self == 0) {
        const CriticalSectionGuard guard(*lock_);
        waiting = true;
        while (!woken) ASSERT_TRUE(condition_->WaitFor(*lock_, kPatienceMs));
        return;
      }
      // The guard lives in the loop body, so it is released before each sleep and the waiter can
      // get in. Seeing `waiting` under the lock means that the waiter has already given the lock
      // up inside WaitFor.
      for (;; SleepMilliseconds(1)) {
        const CriticalSectionGuard guard(*lock_);
        if (!waiting) continue;
        woken = true;
        condition_->NotifyAll();
        return;
      }
    });
  }
  const CriticalSectionGuard guard(*lock_);
  EXPECT_FALSE(condition_->WaitFor(*lock_, 10));
}

TEST_P(Contention, NotifyOneHandsOverEveryItem) {
  // Producers and consumers wait on separate conditions. On a shared one, NotifyOne could wake a
  // thread of the same kind, which would go back to sleep and lose the wake-up.
  const auto emptied = NewCondition();
  bool full = false;
  int handed_over = 0;
  OnThreads(6, [&](int self) {
    const bool producer = self % 2 == 0;
    for (int i = 0; i < 100; ++i) {
      const CriticalSectionGuard guard(*lock_);
      while (full == producer) ASSERT_TRUE((producer ? emptied : condition_)->WaitFor(*lock_, kPatienceMs));
      full = producer;
      handed_over += !producer;
      (producer ? condition_ : emptied)->NotifyOne();
    }
  });
  // Three of the six threads consume, 100 items each.
  EXPECT_EQ(handed_over, 300);
}

TEST_P(Contention, ReadersShareTheLockAndNeverSeeHalfAWrite) {
  const auto lock = GetParam() ? RWLockWrapper::NewFallback() : RWLockWrapper::NewRWLock();
  {
    const SharedGuard first(*lock);
    // The second reader must get in while the first still holds the lock; otherwise this call
    // would never return.
    OnThreads(1, [&](int) { const SharedGuard second(*lock); });
  }
  int left = 0;
  int right = 0;
  OnThreads(6, [&](int self) {
    for (int i = 0; i < 100; ++i) {
      if (self < 2) {
        const ExclusiveGuard guard(*lock);
        ++left;
        // Gives other threads a chance to run between the two halves of the write, so that a
        // reader let in too early would see them differ.
        SleepMilliseconds(0);
        ++right;
      } else {
        const SharedGuard guard(*lock);
        ASSERT_EQ(left, right);
      }
    }
  });
  EXPECT_EQ(right, 200);
}

// Runs each test above twice, and names the runs after the form they use.
INSTANTIATE_TEST_SUITE_P(, Contention, ::testing::Bool(),
                         [](const auto& fallback) { return fallback.param ? "Fallback" : "Native"; });

}  // namespace
}  // namespace vozerididozirar
