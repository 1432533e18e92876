/*
 * Checks that CalcTickCount() keeps step with simulated time for 5,000,000,000 ms, past 2^32 ms,
 * by comparing unsigned 32-bit differences, which survive a wrap.
 */
#include <gtest/gtest.h>
#include <ravoaudio/utilities.h>
#include <standin/kernel.h>
#include <windows.h>

namespace {

TEST(CalcTickCount, CountsElapsedTimeAndWraps) {
  const standin::SimulatedTime time;
  const auto start = static_cast<uint32_t>(CalcTickCount());
  for (int i = 0; i < 5; ++i) {
    Sleep(1'000'000'000);
    EXPECT_EQ(static_cast<uint32_t>(CalcTickCount()) - start, static_cast<uint32_t>(time.ElapsedMs()));
  }
}

}  // namespace
