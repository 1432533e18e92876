// What the engine notices and reports when the speaker's callbacks come late.

#include <map>
#include <regex>

#include "support/engine_fixture.h"
#include "support/log_capture.h"

namespace test {
namespace {

using namespace varadid;

class RenderTiming : public EngineFixture {
 protected:
  /// A stream's report, which starts the next.
  std::string Report(uint64_t stream_id) {
    const Owned<IAudioStaticsReq> request(engine_->CreateAudioStaticsReq());
    EXPECT_EQ(engine_->RequestStaticsV3(stream_id, request.get(), nullptr, 0), 0);
    int32_t length = 0;
    const uint8_t* text = request->GetData(&length);
    return {text, text + length};
  }

  /// The values that a report gives for `key`, of the periods that have any.
  static std::vector<uint64_t> Values(const std::string& json, const std::string& key) {
    std::smatch entry;
    if (!std::regex_search(json, entry, std::regex("\"" + key + "\":\t\"size:\\d+((,k\\d+:\\d+)*)\""))) return {};
    std::vector<uint64_t> values;
    const std::string periods = entry[1];
    const std::regex period(",k\\d+:(\\d+)");
    for (auto it = std::sregex_iterator(periods.begin(), periods.end(), period); it != std::sregex_iterator(); ++it) {
      const uint64_t value = std::stoull((*it)[1]);
      if (value != UINT64_MAX) values.push_back(value);
    }
    return values;
  }
};

// A speaker that stops calling for 300 ms is late by that much beyond its buffer: counted once as a lag, with its
// length as the jitter; one that the buffer rides out is no lag.
TEST_F(RenderTiming, ASpeakerThatStallsIsCountedOnceWithItsGap) {
  using testing::Contains;
  using testing::Each;
  RenderSource source(Sine(440, kRateHz));
  const auto render = StartRender(source);
  engine_->Start(kFeatureCommon);
  Sleep(3000);
  const LogCapture log;
  speaker_.SetStalled(true);  // Late, but within the buffer's reach.
  Sleep(60);
  speaker_.SetStalled(false);
  Sleep(1000);
  EXPECT_FALSE(log.Contains("[playout-late]"));
  EXPECT_THAT(Values(Report(render->GetId()), "a_render_thread_lags"), Each(0u));

  speaker_.SetStalled(true);
  Sleep(300);
  speaker_.SetStalled(false);
  Sleep(3000);
  const std::string report = Report(render->GetId());
  EXPECT_THAT(Values(report, "a_render_thread_lags"), Contains(1u));
  EXPECT_THAT(Values(report, "a_render_thread_lags"), Each(testing::Le(1u)));
  const std::vector<uint64_t> jitter = Values(report, "a_render_thread_jitter");
  ASSERT_FALSE(jitter.empty());
  EXPECT_THAT(*std::ranges::max_element(jitter), testing::AllOf(testing::Ge(300u), testing::Le(320u)));
  EXPECT_EQ(log.Count("[playout-late]"), 1);
  const std::vector<uint64_t> buffers = Values(report, "a_render_hardware_buf");
  ASSERT_FALSE(buffers.empty());
  EXPECT_THAT(buffers, Each(testing::AllOf(testing::Gt(0u), testing::Lt(200u))));

  // Over 100 ms it is a block in the ten-second report, and only over a second worth a line of its own.
  Sleep(3000);
  ASSERT_EQ(log.Count("OnLogPlayoutStatus"), 1);
  EXPECT_TRUE(log.Contains("GetNoDataCnt=0, blockCount=1"));
  EXPECT_FALSE(log.Contains("CAudioCore::Playout Block"));
}

// The watch that looks once a second marks a speaker silent for 200 ms or more as stalled; the whole stall, from the
// last callback to the next, is then counted as render lag.
TEST_F(RenderTiming, AStallThatTheWatchSeesIsCountedWholeAsRenderLag) {
  RenderSource source(Sine(440, kRateHz));
  const auto render = StartRender(source);
  engine_->Start(kFeatureCommon);
  Sleep(4700);
  speaker_.SetStalled(true);  // Across the watch at 5 s, and short of the 500 ms after which the device gives up.
  Sleep(450);
  speaker_.SetStalled(false);
  Sleep(4000);
  const std::vector<uint64_t> lag = Values(Report(render->GetId()), "a_render_lag_time_200");
  EXPECT_THAT(lag, testing::Contains(testing::AllOf(testing::Ge(450u), testing::Le(470u))));
  EXPECT_THAT(lag, testing::Each(testing::AnyOf(0u, testing::AllOf(testing::Ge(450u), testing::Le(470u)))));
}

// The same for the microphone: a gap over 100 ms beyond its delay is a block in the ten-second report.
TEST_F(RenderTiming, AMicrophoneThatStallsIsCountedAsABlock) {
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  engine_->Start(kFeatureCommon);
  Sleep(3000);
  const LogCapture log;
  for (const DWORD stall_ms : {60, 300}) {
    microphone_.SetStalled(true);
    Sleep(stall_ms);
    microphone_.SetStalled(false);
    Sleep(1000);
  }
  Sleep(5000);
  ASSERT_EQ(log.Count("OnLogRecordStatus"), 1);
  for (const std::string& line : log.Lines()) {
    if (line.find("OnLogRecordStatus") != std::string::npos) {
      EXPECT_THAT(line, testing::EndsWith(", blockCount=1"));
    }
  }
  EXPECT_FALSE(log.Contains("CAudioCore::Recording Block"));
  EXPECT_FALSE(log.Contains("Audio record error occurred"));
}

// The devices close between scenarios; the next scenario's first callbacks are no late ones.
TEST_F(RenderTiming, TheTimeBetweenScenariosIsNoLateCallback) {
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  RenderSource source(Sine(440, kRateHz));
  const auto render = StartRender(source);
  const LogCapture log;
  for (int scenario = 0; scenario < 2; ++scenario) {
    engine_->Start(kFeatureCommon);
    engine_->SetRecordfromRenderDevice(true);
    Sleep(2000);
    engine_->SetRecordfromRenderDevice(false);
    engine_->Stop();
    Sleep(3000);
    ASSERT_EQ(speaker_.running_streams() + microphone_.running_streams(), 0);
  }
  engine_->Start(kFeatureCommon);
  engine_->SetRecordfromRenderDevice(true);
  Sleep(10000);
  EXPECT_GE(log.Count("blockCount="), 9) << "recording, playout and loopback, as each scenario ends and after 10 s";
  for (const std::string& line : log.Lines()) {
    EXPECT_THAT(line, testing::Not(testing::HasSubstr("[playout-late]")));
    EXPECT_THAT(line, testing::Not(testing::HasSubstr(" Block: ")));
    if (line.find("blockCount=") != std::string::npos) {
      EXPECT_THAT(line, testing::HasSubstr("blockCount=0"));
    }
  }
}

}  // namespace
}  // namespace test
