// The device monitor's judgement of the four streams, and its stall reports, on simulated time.

#include <gmock/gmock.h>
#include <standin/kernel.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/device_monitor.h"
#include "support/log_capture.h"

namespace test {
namespace {

using namespace varadid;

// Gives each test a new monitor on simulated time with its log captured. The tests see the
// monitor's judgement through return values and through the text of its log lines.
class Monitor : public testing::Test {
 protected:
  /// The last line that holds `head`, from there on; empty when there is none.
  std::string Last(const std::string& head) const {
    std::string last;
    for (const std::string& line : log_.Lines()) {
      // Later matches overwrite earlier ones, so the newest line wins. Cutting at the head drops
      // whatever the log puts before it, which lets the tests compare whole messages.
      if (const size_t at = line.find(head); at != std::string::npos) last = line.substr(at);
    }
    return last;
  }

  // Members are built in this order and destroyed in reverse, so the simulated clock and the log
  // capture are in place for the monitor's whole life.
  const standin::SimulatedTime time_;
  const LogCapture log_;
  CAudioDeviceMonitor monitor_;
};

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[512];
  // Text beyond 511 characters would be cut off. The arguments must match the format's types, so
  // strings go in as c_str().
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Looked at once a second. The stream is reported once it has stood still for more than 3 s, and once only: it must
// move again before it is reported again.
TEST_F(Monitor, ReportsAStreamThatStopsOncePerStall) {
  using Check = bool (CAudioDeviceMonitor::*)(bool, uint32_t);
  struct Stream {
    Check check;
    const char* name;
  };
  const Stream streams[] = {{&CAudioDeviceMonitor::CheckRecordingError, "Recording"},
                            {&CAudioDeviceMonitor::CheckPlayoutError, "Playout"},
                            {&CAudioDeviceMonitor::CheckLoopbackError, "Loopback"}};
  // The count in each second, 0 for a stream that is not running; the seconds at which it is reported.
  const std::vector<uint32_t> counts = {100, 200, 300, 400, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 600,
                                        700, 800, 800, 800, 800, 800, 800, 800, 0,   800, 800, 800, 800, 800};
  // The count stands at 500 from second 5; at second 8 that is exactly 3 s, not yet more, so the
  // report comes at 9. The second comes at 22, though the count last moved at 17 and the log still
  // says 4000: the time does not run from the last move itself. The stop at 24 does not lift the
  // "once only" rule, since 800 comes back unchanged and second 29 stays quiet.
  const std::vector<int> reported = {9, 22};
  for (const Stream& stream : streams) {
    SCOPED_TRACE(stream.name);
    // A monitor of its own for each stream, so that no stall carries over from the stream before.
    // The log is shared, which is why the lines are counted by the stream's name.
    CAudioDeviceMonitor monitor;
    std::vector<int> seconds;
    for (size_t second = 1; second <= counts.size(); ++second) {
      Sleep(1000);
      const uint32_t count = counts[second - 1];
      if ((monitor.*stream.check)(count != 0, count)) seconds.push_back(static_cast<int>(second));
    }
    EXPECT_EQ(seconds, reported);
    EXPECT_EQ(log_.Count(Format("%s Error: 0, 4000!", stream.name)), 2);
  }
}

// Right after a reset a stream that never moves is reported too, also when it was reported before. Recording and
// playout measure from the count that they first see; loopback from the count that it had stored, 0 after a reset,
// so it counts a move before its first look.
TEST_F(Monitor, AfterAResetAStreamThatNeverMovesIsReported) {
  using Check = bool (CAudioDeviceMonitor::*)(bool, uint32_t);
  for (const auto& [check, reported] :
       {std::pair<Check, std::vector<int>>{&CAudioDeviceMonitor::CheckRecordingError, {5, 17}},
        {&CAudioDeviceMonitor::CheckPlayoutError, {5, 17}},
        {&CAudioDeviceMonitor::CheckLoopbackError, {9, 21}}}) {
    CAudioDeviceMonitor monitor;
    std::vector<int> seconds;
    for (int second = 1; second <= 24; ++second) {
      Sleep(1000);
      if ((monitor.*check)(true, 100)) seconds.push_back(second);
      // The reset follows the look of second 12, so second 13 is the first look after it. The
      // reports at 17 and 21 lie 4 s and 8 s behind that look, just as 5 and 9 lie behind second
      // 1.
      if (second == 12) {
        monitor.ResetRecordAndPlayout(7, 7);
        monitor.ResetLoopback(7);
      }
    }
    EXPECT_EQ(seconds, reported);
  }
}

// A period is good when its 10 ms blocks cover its time to within a tenth and the stream had sound; one bad period is
// forgiven, a second in a row is not, and a good one makes up for both.
TEST_F(Monitor, JudgesTheRecordingAndThePlayoutByTheirPace) {
  struct Period {
    bool active;
    uint32_t blocks;
    uint32_t energy;
    bool muted;
    const char* record_verdict;
    const char* playout_verdict;  // It needs no sound.
  };
  // Ten seconds are 1000 blocks, so 900 and 1100 still pass while 899 and 1101 fail. The order of
  // the rows matters, as each verdict depends on the bad periods before it. Silence is a bad
  // period for the recording unless it is muted: the muted row makes up for the silent one before
  // it, or the next silent row would read "Not OK". A stream that is not running keeps its
  // standing: the recording stays at two bad periods, the playout at one.
  const Period periods[] = {
      {true, 1000, 5, false, "OK", "OK"},         {true, 899, 5, false, "OK", "OK"},
      {true, 1101, 5, false, "Not OK", "Not OK"}, {true, 1100, 5, false, "OK", "OK"},
      {true, 900, 0, false, "OK", "OK"},          {true, 900, 0, true, "OK", "OK"},
      {true, 1000, 0, false, "OK", "OK"},         {true, 0, 5, false, "Not OK", "OK"},
      {false, 0, 5, false, "Not OK", "OK"},       {true, 1000, 5, false, "OK", "OK"},
      {true, 1000, 0, false, "OK", "OK"},         {true, 1000, 1, false, "OK", "OK"},  // The faintest sound counts.
      {true, 1000, 0, false, "OK", "OK"},
  };
  // A running total, as the monitor takes it; the monitor itself works out the difference from the
  // period before. The first period is measured from 0.
  uint32_t count = 0;
  for (const Period& period : periods) {
    SCOPED_TRACE(testing::Message() << period.blocks << " blocks, energy " << period.energy);
    count += period.blocks;
    monitor_.SetRecordStatus({.recording = period.active,
                              .rate_hz = 48000,
                              .count = count,
                              .max_energy = period.energy,
                              .muted = period.muted});
    monitor_.SetPlayoutStatus(
        {.playing = period.active, .rate_hz = 44100, .count = count, .max_energy = period.energy});
    Sleep(10000);
    // This one call writes the line of the recording and that of the playout. The blockCount in
    // both comes from the event counters, which nothing here raises, and not from the count set
    // above.
    monitor_.OnLogRecordStatus();
    const std::string state = period.active ? "true" : "false";
    EXPECT_EQ(Last("OnLogRecordStatus"),
              Format("OnLogRecordStatus: is %s, recording=%s, sampleRate=48000, MaxRecordEnergy=%u, CountDiff=%ums, "
                     "TickDiff=10000ms, blockCount=0",
                     period.record_verdict, state.c_str(), period.energy, period.blocks * 10));
    EXPECT_EQ(Last("OnLogPlayoutStatus"),
              Format("OnLogPlayoutStatus: is %s, playing=%s, sampleRate=44100, MaxPlayoutEnergy=%u, curMode=0, "
                     "CountDiff=%ums, TickDiff=10000ms, GetNoDataCnt=0, blockCount=0",
                     period.playout_verdict, state.c_str(), period.energy, period.blocks * 10));
  }
  // The clock stands still from here on. The recording and the playout have just closed their
  // period, while the other two have had theirs open since the monitor was made.
  const int lines = log_.Count("Status: ");
  monitor_.OnLogRecordStatus();
  monitor_.OnLogLoopbackStatus();
  monitor_.OnLogOuterDataPushStatus();
  EXPECT_EQ(log_.Count("Status: "), lines + 2) << "only the loopback and the pushed audio have a period to judge";
  monitor_.OnLogRecordStatus();
  monitor_.OnLogLoopbackStatus();
  monitor_.OnLogOuterDataPushStatus();
  EXPECT_EQ(log_.Count("Status: "), lines + 2) << "no time has passed";
}

// Loopback needs sound on both of its streams; a bad period there is only a suspicion, since nothing may be playing.
TEST_F(Monitor, JudgesTheLoopbackAndThePushedAudio) {
  struct Period {
    bool active;
    uint32_t blocks;
    uint32_t default_energy, selected_energy;
    const char* loopback;
    const char* pushed;  // Judged by the default energy.
  };
  // Loopback words its verdict in steps: "is OK" for a good period, "may be OK" after one bad one,
  // "may be Not OK" after two. When it is not running it reads "is OK" whatever came before,
  // whereas the pushed audio keeps its "is Not OK" until a good period. The third row is the
  // pushed audio's first bad one and is forgiven; the fourth clears it.
  const Period periods[] = {
      {true, 1000, 3, 4, "is OK", "is OK"},         {true, 1000, 3, 0, "may be OK", "is OK"},
      {true, 1000, 0, 4, "may be Not OK", "is OK"}, {true, 1000, 3, 4, "is OK", "is OK"},
      {true, 899, 3, 4, "may be OK", "is OK"},      {true, 1000, 0, 0, "may be Not OK", "is Not OK"},
      {false, 0, 0, 0, "is OK", "is Not OK"},       {true, 1000, 3, 4, "is OK", "is OK"},
  };
  uint32_t count = 0;
  for (const Period& period : periods) {
    SCOPED_TRACE(testing::Message() << period.blocks << " blocks, energy " << period.default_energy << ", "
                                    << period.selected_energy);
    count += period.blocks;
    monitor_.SetLoopbackStatus({.loopbacking = period.active,
                                .default_rate_hz = 48000,
                                .selected_rate_hz = 44100,
                                .count = count,
                                .default_max_energy = period.default_energy,
                                .selected_max_energy = period.selected_energy});
    monitor_.SetOuterPushStatus({.pushing = period.active,
                                 .rate_hz = 16000,
                                 .channels = 2,
                                 .count = count,
                                 .max_energy = period.default_energy});
    Sleep(10000);
    monitor_.OnLogLoopbackStatus();
    monitor_.OnLogOuterDataPushStatus();
    const std::string state = period.active ? "true" : "false";
    EXPECT_EQ(
        Last("OnLogLoopbackStatus"),
        Format("OnLogLoopbackStatus: %s, loopbacking=%s, defaultLbSampleRate=48000, defaultLbMaxEnergy=%u, "
               "selectLbSampleRate=44100, selectLbMaxEnergy=%u, CountDiff=%ums, TickDiff=10000ms, blockCount=0, "
               "dummyDataCount=[0, 0]",
               period.loopback, state.c_str(), period.default_energy, period.selected_energy, period.blocks * 10));
    EXPECT_EQ(Last("OnLogOuterDataPushStatus"),
              Format("OnLogOuterDataPushStatus: %s, pushing=%s, sampleRate=16000, channels=2, MaxRecordEnergy=%u, "
                     "CountDiff=%ums, TickDiff=10000ms",
                     period.pushed, state.c_str(), period.default_energy, period.blocks * 10));
  }
}

// The event counters appear in the next status line and start again from 0; a reset starts the periods afresh from
// the counts it is given, with nothing held against the streams.
TEST_F(Monitor, CountsEventsUntilTheyAreLoggedAndStartsAfreshOnAReset) {
  const auto count_times = [](int times, auto count) {
    for (int i = 0; i < times; ++i) count();
  };
  const auto log_all = [&] {
    monitor_.OnLogRecordStatus();
    monitor_.OnLogLoopbackStatus();
  };
  // Each counter gets a number of its own, so that two of them mixed up would show in the log.
  const auto count_all = [&] {
    count_times(2, [&] { monitor_.CountRecordBlock(); });
    count_times(3, [&] { monitor_.CountPlayoutBlock(); });
    count_times(4, [&] { monitor_.CountRenderNoData(); });
    count_times(5, [&] { monitor_.CountLoopbackBlock(); });
    count_times(6, [&] { monitor_.CountDummyData(CAudioDeviceMonitor::kDefaultLoopback); });
    count_times(7, [&] { monitor_.CountDummyData(CAudioDeviceMonitor::kSelectedLoopback); });
  };
  count_all();
  // Without time passing there would be no status line to look at.
  Sleep(10000);
  log_all();
  EXPECT_THAT(Last("OnLogRecordStatus"), testing::EndsWith("blockCount=2"));
  EXPECT_THAT(Last("OnLogPlayoutStatus"), testing::EndsWith("GetNoDataCnt=4, blockCount=3"));
  EXPECT_THAT(Last("OnLogLoopbackStatus"), testing::EndsWith("blockCount=5, dummyDataCount=[6, 7]"));
  Sleep(10000);
  log_all();
  EXPECT_THAT(Last("OnLogRecordStatus"), testing::EndsWith("blockCount=0"));
  EXPECT_THAT(Last("OnLogPlayoutStatus"), testing::EndsWith("GetNoDataCnt=0, blockCount=0"));
  EXPECT_THAT(Last("OnLogLoopbackStatus"), testing::EndsWith("blockCount=0, dummyDataCount=[0, 0]"));

  // Two bad periods of every stream, then counts and a reset.
  for (int period = 0; period < 2; ++period) {
    // The count is 1 both times, so the first period advances by one block, 10 ms, and the second
    // by none. Both are far too slow for 10 s.
    monitor_.SetRecordStatus({.recording = true, .count = 1, .max_energy = 5});
    monitor_.SetPlayoutStatus({.playing = true, .count = 1});
    monitor_.SetLoopbackStatus({.loopbacking = true, .count = 1, .default_max_energy = 5, .selected_max_energy = 5});
    monitor_.SetOuterPushStatus({.pushing = true, .count = 1, .max_energy = 5});
    Sleep(10000);
    log_all();
    monitor_.OnLogOuterDataPushStatus();
  }
  EXPECT_THAT(Last("OnLogRecordStatus"), testing::StartsWith("OnLogRecordStatus: is Not OK"));
  EXPECT_THAT(Last("OnLogOuterDataPushStatus"), testing::StartsWith("OnLogOuterDataPushStatus: is Not OK"));
  count_all();
  // Three seconds of an open period and the events just counted are what the resets must drop.
  // Otherwise the lines below would show a TickDiff of 13000ms and block counts above 0.
  Sleep(3000);
  monitor_.ResetRecordAndPlayout(5000, 6000);
  monitor_.ResetLoopback(7000);
  monitor_.ResetOuterPush(8000);

  // One bad period each after the reset: forgiven.
  monitor_.SetRecordStatus({.recording = true, .count = 5899, .max_energy = 5});
  // Each stream is 899 blocks past the count given to its reset, here 6899 - 6000, which makes
  // 8990 ms and just misses the 900 needed. With the two earlier bad periods still held against
  // it, the verdict could not be OK.
  monitor_.SetPlayoutStatus({.playing = true, .count = 6899});
  monitor_.SetLoopbackStatus({.loopbacking = true, .count = 7899, .default_max_energy = 5, .selected_max_energy = 5});
  monitor_.SetOuterPushStatus({.pushing = true, .count = 8899, .max_energy = 5});
  Sleep(10000);
  log_all();
  monitor_.OnLogOuterDataPushStatus();
  EXPECT_THAT(Last("OnLogRecordStatus"), testing::StartsWith("OnLogRecordStatus: is OK"));
  EXPECT_THAT(Last("OnLogRecordStatus"), testing::EndsWith("CountDiff=8990ms, TickDiff=10000ms, blockCount=0"));
  EXPECT_THAT(Last("OnLogPlayoutStatus"), testing::StartsWith("OnLogPlayoutStatus: is OK"));
  EXPECT_THAT(Last("OnLogPlayoutStatus"),
              testing::EndsWith("CountDiff=8990ms, TickDiff=10000ms, GetNoDataCnt=0, blockCount=0"));
  EXPECT_THAT(Last("OnLogLoopbackStatus"), testing::StartsWith("OnLogLoopbackStatus: may be OK"));
  EXPECT_THAT(Last("OnLogLoopbackStatus"),
              testing::EndsWith("CountDiff=8990ms, TickDiff=10000ms, blockCount=0, dummyDataCount=[0, 0]"));
  EXPECT_THAT(Last("OnLogOuterDataPushStatus"), testing::StartsWith("OnLogOuterDataPushStatus: is OK"));
  EXPECT_THAT(Last("OnLogOuterDataPushStatus"), testing::EndsWith("CountDiff=8990ms, TickDiff=10000ms"));
}

// Each energy is kept only if its own stream runs at that moment: 6 falls away while the playout
// is off, and 7 while the recording is off. Logging the history also empties it, so the second
// call prints empty lists.
TEST_F(Monitor, KeepsTheEnergiesOfTheStreamsThatRun) {
  monitor_.SetRecordStatus({.recording = true});
  monitor_.SetPlayoutStatus({.playing = true});
  monitor_.AppendEnergies(3, 4);
  monitor_.SetPlayoutStatus({.playing = false});
  monitor_.AppendEnergies(5, 6);
  monitor_.SetRecordStatus({.recording = false});
  monitor_.SetPlayoutStatus({.playing = true});
  monitor_.AppendEnergies(7, 8);
  monitor_.LogEnergyHistory();
  EXPECT_TRUE(log_.Contains("record energy status for last 10s [ 3 5 ], playout energy status for last 10s [ 4 8 ]"));
  monitor_.LogEnergyHistory();
  EXPECT_TRUE(log_.Contains("record energy status for last 10s [ ], playout energy status for last 10s [ ]"));
}

TEST_F(Monitor, NoticesAModeChangeOnceWhilePlaying) {
  struct Step {
    bool playing;
    int32_t current_mode, expected_mode;
    bool change;
  };
  // A mismatch is reported once and stays quiet until the modes agree again: going from 1 to 2
  // while 0 is expected is no new change, but after 0, 0 the step to 3 is. Modes also agree when
  // the expected one follows, as in 3, 3. A mismatch while nothing plays is ignored. That leaves
  // three reports, the last with current mode 3 and expected mode 1.
  const Step steps[] = {{true, 0, 0, false}, {true, 1, 0, true}, {true, 1, 0, false}, {true, 2, 0, false},
                        {true, 0, 0, false}, {true, 3, 0, true}, {true, 3, 3, false}, {false, 1, 3, false},
                        {true, 3, 3, false}, {true, 3, 1, true}};
  int step_number = 0;
  for (const Step& step : steps) {
    monitor_.SetPlayoutStatus(
        {.playing = step.playing, .current_mode = step.current_mode, .expected_mode = step.expected_mode});
    EXPECT_EQ(monitor_.CheckModeChange(), step.change) << "step " << step_number++;
  }
  EXPECT_EQ(log_.Count("Audio Mode Change: "), 3);
  EXPECT_TRUE(log_.Contains("Audio Mode Change: 3, 1!"));
}

TEST(MonitorText, TrimsSpacesAtBothEnds) {
  for (const auto& [text, trimmed] : {std::pair<std::string, std::string>{"  a b  ", "a b"},
                                      {"   ", ""},
                                      {"", ""},
                                      {"x", "x"},
                                      {" x", "x"},
                                      {"x ", "x"}}) {
    // The trimming works in place, so it gets a copy and the original stays for the failure
    // message. Spaces inside the text are kept, and a text of spaces alone becomes empty.
    std::string copy = text;
    CAudioDeviceMonitor::TrimSpaces(copy);
    EXPECT_EQ(copy, trimmed) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace test
