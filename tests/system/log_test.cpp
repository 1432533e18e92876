/*
 * Checks what the logging code emits: stamped lines for a callback, filtered traces, streamed log
 * statements, the reports of fatal checks and forwarded trace events. Most tests compare the lines
 * gathered by a LogCapture, while the fatal checks run in death tests. Callbacks and hooks are
 * lambdas without captures, so they leave their results in variables of static or thread storage.
 */
#include "system/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "system/checks.h"
#include "system/trace_event_hooks.h"

namespace vozerididozirar {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// One per thread, so that a line logged on another thread cannot replace the one a test is about
// to compare.
thread_local std::string last_line;

TEST(AudioLog, GivesTheFirstCallbackAStampedLineCutAt2047) {
  // This tick count is above INT32_MAX, so it would come out negative if printed as a signed
  // number.
  const standin::SimulatedTime time(4'000'000'000);
  // Null does not take the callback's place. The next call does and keeps it, so the third
  // callback must never run.
  varadid::InstallLogCallback(nullptr);
  varadid::InstallLogCallback([](const char* line) { last_line = line; });
  varadid::InstallLogCallback([](const char*) { ADD_FAILURE(); });
  for (size_t length : {5, 2047, 3000}) {
    const test::LogCapture debugger;
    AudioLog("%s", std::string(length, 'x').c_str());
    const std::string kept(std::min<size_t>(length, 2047), 'x');
    // The date, the time with milliseconds and a space after each make 11 + 13 = 24 characters.
    // The cut at 2047 applies to the message alone, not to this prefix.
    EXPECT_THAT(last_line.substr(0, 24), MatchesRegex("[0-9]{4}(-[0-9]{2}){2} [0-9]{2}(:[0-9]{2}){2}\\.[0-9]{3} "));
    EXPECT_EQ(last_line.substr(24), " 4000000000 " + kept);
    EXPECT_EQ(debugger.Text(), kept + "\n");
  }
}

TEST(Trace, PassesFourLevelsOnly) {
  const test::LogCapture log;
  // Levels are matched whole, not bit by bit: 6 combines 2 and 4, yet prints nothing.
  for (int32_t level = 0; level <= kTraceAll; ++level) {
    Trace::Emit(TraceLevel{level}, kTraceModuleAudioDevice, -1, "at %x", level);
  }
  EXPECT_THAT(log.Lines(), ElementsAre("TRACE: at 2[2, 18, -1]", "TRACE: at 4[4, 18, -1]", "TRACE: at 8[8, 18, -1]",
                                       "TRACE: at 1000[4096, 18, -1]"));
}

TEST(Trace, SurvivesANullFormat) {
  const test::LogCapture log;
  Trace::Emit(kTraceError, kTraceModuleAudioDevice, 1, nullptr);
  AudioLog(nullptr);
  EXPECT_THAT(log.Lines(), ElementsAre(MatchesRegex(R"(TRACE: .*\[4, 18, 1\])"), ""));
}

TEST(LogStatement, EmitsWarningsAndErrorsWithTheirPlace) {
  const test::LogCapture log;
  int evaluated = 0;
  // A statement below the threshold does not evaluate its operands, so the warning is the first to
  // count and prints 1.
  RAVO_LOG(Verbose) << ++evaluated;
  RAVO_LOG(Info) << ++evaluated;
  RAVO_LOG(Warning) << "count " << ++evaluated;
  // Both kinds of slash end the directory part, and the "%s" in the message must come out as it
  // stands rather than act as a format.
  LogStatement("a/b\\c.cpp", 7, kLogSeverityError).stream() << "100%s";
  // The place "(d.cpp:8): " takes 11 of the 1023 characters kept, which leaves 1012 for the
  // message. The bracketed suffix is added after the cut.
  LogStatement("d.cpp", 8, kLogSeverityError).stream() << std::string(2000, 'x');
  EXPECT_THAT(log.Lines(), ElementsAre(MatchesRegex(R"(TRACE: \(log_test.cpp:[0-9]+\): count 1\[2, 0, 0\])"),
                                       "TRACE: (c.cpp:7): 100%s[4, 0, 0]",
                                       "TRACE: (d.cpp:8): " + std::string(1023 - 11, 'x') + "[4, 0, 0]"));
}

TEST(Checks, AbortWithAReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int result = -1;
  const size_t size = 3;
  // The built-in comparison would convert -1 to a huge unsigned value and fail; the check compares
  // the numbers themselves.
  RAVO_CHECK_LT(result, size);
  RAVO_CHECK(size == 3) << "never printed";
  EXPECT_DEATH(
      RAVO_CHECK_EQ(0, result),
      "\n\n#\n# Fatal error in .*/log_test.cpp, line [0-9]+\n# Check failed: 0 == result \\(0 vs. -1\\)\n# \n#\n");
  EXPECT_DEATH(RAVO_CHECK_GE(size, 4u), "size >= 4u \\(3 vs. 4\\)");
  EXPECT_DEATH(RAVO_CHECK(size % 2 == 0) << "%n", "Check failed: size % 2 == 0\n# %n\n#\n");
}

TEST(TraceEventHooks, ForwardOnlyWhileSet) {
  static const uint8_t kEnabled = 1;
  static uint64_t id_sum;
  id_sum = 0;
  const auto add_event = [] {
    TraceEventHooks_AddEvent('B', &kEnabled, "mix", 42, 0, nullptr, nullptr, nullptr, 0, 0);
  };
  TraceEventHooks_Set([](const char*) { return &kEnabled; },
                      [](char, const uint8_t*, const char*, uint64_t id, auto...) { id_sum += id; });
  EXPECT_EQ(*TraceEventHooks_CategoryEnabled("audio"), 1);
  add_event();
  TraceEventHooks_Set(nullptr, nullptr);
  EXPECT_EQ(*TraceEventHooks_CategoryEnabled("audio"), 0);
  // With the hooks cleared this event goes nowhere, so the sum stays 42 instead of reaching 84.
  add_event();
  EXPECT_EQ(id_sum, 42u);
}

}  // namespace
}  // namespace vozerididozirar
