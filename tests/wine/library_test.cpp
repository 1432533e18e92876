/*
 * Loads the built engine library at run time, looks up its exports by plain name and calls each
 * through the pointer found, which shows that names and calling conventions match.
 */
#include <gtest/gtest.h>
#include <ravoaudio/utilities.h>
#include <windows.h>

#include "system/run_time_lookup.h"

namespace {

using vozerididozirar::LookUpFunction;

TEST(Library, LoadsAndAnswersToUndecoratedNames) {
  const HMODULE library = LoadLibraryW(L"ravoaudio_engine.dll");
  ASSERT_NE(library, nullptr);
  void (*log)(const char*, ...) = nullptr;
  decltype(ConvertFloatTo16Bit)* to_16_bit = nullptr;
  decltype(S16ToFloat)* to_float = nullptr;
  decltype(CalcTickCount)* tick_count = nullptr;
  ASSERT_TRUE(LookUpFunction(library, "AudioLog", log));
  ASSERT_TRUE(LookUpFunction(library, "ConvertFloatTo16Bit", to_16_bit));
  ASSERT_TRUE(LookUpFunction(library, "S16ToFloat", to_float));
  ASSERT_TRUE(LookUpFunction(library, "CalcTickCount", tick_count));

  log("%s %d", "loaded", 1);
  // The sample becomes -16384 / 32768 = -0.5, is negated, and returns as 16384. Lengths and
  // results are in bytes.
  int16_t sample = -16384;
  float value = 0;
  EXPECT_EQ(to_float(&sample, &value, sizeof(sample)), 4);
  value = -value;
  EXPECT_EQ(to_16_bit(&value, &sample, sizeof(value)), 2);
  EXPECT_EQ(sample, 16384);

  const int32_t start_ms = tick_count();
  Sleep(50);
  // The margin below 50 ms allows for a coarse tick counter.
  EXPECT_GE(tick_count() - start_ms, 30);
  EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
