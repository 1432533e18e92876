/*
 * Drives the shared trace object under a simulated clock and checks what reaches a callback or a
 * file. The fixture acquires the trace and is itself the callback: a test adds lines, sleeps where
 * the trace's thread needs a turn, and reads `lines_` after Trace::Release, when no more can
 * arrive. The last test does without the fixture, whose own reference would keep the object alive
 * between the users' rounds.
 */
#include "system/trace_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <standin/kernel.h>

#include <algorithm>
#include <filesystem>
#include <list>

#include "support/files.h"
#include "support/thread.h"

namespace vozerididozirar {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::MatchesRegex;

class TraceFile : public ::testing::Test, protected TraceFileCallback {
 protected:
  void Print(int32_t, const char* line, int32_t) override { lines_.emplace_back(line); }

  // With `keep_pace` the trace's thread gets its turn before the queue fills.
  void AddNumberedLines(int count, bool keep_pace) {
    // A pause after every 1000 lines keeps the queue well below the 8000 entries it holds. With a
    // count of 100'001 the last line follows the last pause, so it is still queued on return.
    for (int i = 1; i <= count; ++i) {
      trace_->AddLine(kTraceError, kTraceModuleNone, 0, std::to_string(i).c_str());
      if (keep_pace && i % 1000 == 0) Sleep(1);
    }
  }

  // Declared first, so the simulated clock exists before Trace::Acquire runs and outlives the
  // other members.
  const standin::SimulatedTime time_;
  const test::TempDir dir_;
  TraceImpl* const trace_ = Trace::Acquire();  // Each test releases it.
  std::vector<std::string> lines_;
};

TEST_F(TraceFile, LaysOutColumnsAndTimesApiCallsApart) {
  Trace::SetCallback(this);
  // The id packs two 16-bit numbers: 0x00020003 is printed as 2 and 3, while -1 is printed as a
  // single -1.
  trace_->AddLine(kTraceApiCall, TraceModule{1}, 0x00020003, "first");
  Sleep(20);
  // Module 99 has no name, so its columns stay blank, and the text is cut from 2000 characters to
  // 950.
  trace_->AddLine(kTraceStateInfo, TraceModule{99}, 0, std::string(2000, 'x').c_str());
  Sleep(30);
  // Adds no line, as the default filter leaves debug output out.
  trace_->AddLine(kTraceDebug, kTraceModuleUtility, 0, "filtered");
  // API calls are timed from the previous API call, 20 + 30 = 50 ms ago. The warning below is
  // timed from the last line of another kind, the state info 30 ms ago, and the API call between
  // them does not count.
  trace_->AddLine(kTraceApiCall, kTraceModuleAudioDevice, -1, "third");
  trace_->AddLine(kTraceWarning, kTraceModuleUtility, -1, "fourth");
  Trace::Release();
  const std::string time = R"(\([ 0-9]{2}:[ 0-9]{2}:[ 0-9]{2}:[ 0-9]{3} \|)";
  EXPECT_THAT(lines_,
              ElementsAre(MatchesRegex("APICALL   ; " + time + R"(.{5}\)        VOICE:    2     3;[ 0-9]{10}; first)"),
                          MatchesRegex("STATEINFO ; " + time + R"(.{5}\) {26}[ 0-9]{10}; x{950})"),
                          MatchesRegex("APICALL   ; " + time + R"(   50\) AUDIO DEVICE:         -1;.{10}; third)"),
                          MatchesRegex("WARNING   ; " + time + R"(   30\)      UTILITY:         -1;.{10}; fourth)")));
  // The release above was the last one, so there is no trace left to take a callback.
  EXPECT_EQ(Trace::SetCallback(nullptr), -1);
}

TEST_F(TraceFile, ContinuesAFullFileUnderTheNextNumber) {
  ASSERT_EQ(Trace::SetFile(dir_.File("trace.txt").c_str(), true), 0);
  AddNumberedLines(100'001, true);
  char name[Trace::kFileNameBytes];
  Trace::FileName(name);
  EXPECT_EQ(name, dir_.File("trace_1.txt"));
  Trace::Release();
  EXPECT_THAT(test::ReadFile(dir_.File("trace_1.txt")), EndsWith("; 100000\n"));
  EXPECT_THAT(test::ReadFile(dir_.File("trace_2.txt")),
              MatchesRegex("Local Date: [A-Z][a-z]{2} [0-9]{2} [0-9]{4} Local Time: [0-9:]{8}\nERROR[^\n]*; 100001\n"));
}

TEST_F(TraceFile, NumbersANameBeforeItsExtensionOnly) {
  std::filesystem::create_directory(dir_.File("logs.old"));
  // Only the last dot of the last path component starts an extension, and not when it is the
  // component's first character. The dot in "logs.old" must not attract the number.
  const std::pair<std::string, std::string> names[] = {{"trace.txt", "trace_1.txt"},
                                                       {"trace", "trace_1"},
                                                       {"logs.old/trace", "logs.old/trace_1"},
                                                       {".trace", ".trace_1"},
                                                       {"a.b.log", "a.b_1.log"}};
  char name[Trace::kFileNameBytes];
  for (const auto& [given, numbered] : names) {
    ASSERT_EQ(Trace::SetFile(dir_.File(given).c_str(), true), 0) << given;
    ASSERT_EQ(Trace::FileName(name), 0);
    EXPECT_EQ(name, dir_.File(numbered));
    ASSERT_EQ(Trace::SetFile(dir_.File(given).c_str(), false), 0);
    ASSERT_EQ(Trace::FileName(name), 0);
    EXPECT_EQ(name, dir_.File(given));
  }
  // A null name closes the current file and counts as success, but leaves no name to ask for.
  EXPECT_EQ(Trace::SetFile(nullptr, true), 0);
  EXPECT_EQ(Trace::FileName(name), -1);
  EXPECT_EQ(Trace::SetFile(dir_.File("missing/trace.txt").c_str(), false), -1);
  Trace::Release();
  // Without a live trace both calls fail, even for a path that could be opened.
  EXPECT_EQ(Trace::SetFile(dir_.File("trace.txt").c_str(), false), -1);
  EXPECT_EQ(Trace::FileName(name), -1);
}

TEST_F(TraceFile, RewindsAFullUnnumberedFileAndFlushesWithinASecond) {
  const std::string path = dir_.File("trace.txt");
  ASSERT_EQ(Trace::SetFile(path.c_str(), false), 0);
  AddNumberedLines(100'001, true);
  Sleep(1001);
  // Written over from the start: the date, the newest line, then what is left of the first lines.
  const std::string text = test::ReadFile(path);
  EXPECT_THAT(text, MatchesRegex("Local Date: [^\n]*\nERROR[^\n]*; 100001\n.*"));
  EXPECT_THAT(text, EndsWith("; 100000\n"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("trace_1.txt")));
  Trace::Release();
}

TEST_F(TraceFile, MarksWhereAFullQueueDroppedLines) {
  Trace::SetCallback(this);
  // Nothing sleeps here, so the queue fills: 7999 lines fit, the marker takes the last entry, and
  // the other 1001 lines are lost.
  AddNumberedLines(9000, false);
  Trace::Release();
  ASSERT_EQ(lines_.size(), 8000u);
  EXPECT_THAT(lines_[7998], EndsWith("; 7999"));
  EXPECT_EQ(lines_[7999], "WARNING MISSING TRACE MESSAGES\n");
}

TEST_F(TraceFile, KeepsTheNewestLinesWhileNobodyListens) {
  // Neither a file nor a callback is set yet, so the thread has its turns but nowhere to deliver.
  // The callback set afterwards still gets the recent lines: 2001 entries, one more than the
  // numbers from 6001 to 8000.
  AddNumberedLines(8000, true);
  Trace::SetCallback(this);
  Trace::Release();
  ASSERT_EQ(lines_.size(), 2001u);
  EXPECT_THAT(lines_.front(), EndsWith("; 6001"));
  EXPECT_THAT(lines_.back(), EndsWith("; 8000"));
}

TEST_F(TraceFile, ShutsDownWithoutWaitingOutTheFlushInterval) {
  Trace::SetCallback(this);
  trace_->AddLine(kTraceError, kTraceModuleNone, 0, "last");
  // Lets the thread run before the clock is read, so that the time measured is that of the
  // shutdown alone.
  Sleep(1);
  const DWORD start_ms = GetTickCount();
  Trace::Release();
  // The shutdown wakes the thread, which may sleep 10 ms before the second wake-up.
  EXPECT_LE(GetTickCount() - start_ms, 10u);
  EXPECT_THAT(lines_, ElementsAre(EndsWith("; last")));
}

TEST(TraceUsers, AlwaysGetALiveObject) {
  {
    // Four threads make 25 rounds each, so the object may be created and destroyed many times
    // while others ask for it. The checks come after the block, when the list and its threads are
    // gone.
    std::list<test::Thread> users;
    for (int i = 0; i < 4; ++i) {
      users.emplace_back([] {
        for (int round = 0; round < 25; ++round) {
          Trace::Acquire()->AddLine(kTraceError, kTraceModuleNone, 0, "line");
          Trace::Release();
        }
      });
    }
  }
  EXPECT_EQ(Trace::InstanceFor(kTraceAll), nullptr);
  EXPECT_TRUE(standin::LiveObjects().empty());
}

}  // namespace
}  // namespace vozerididozirar
