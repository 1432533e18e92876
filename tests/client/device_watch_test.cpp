// What the engine keeps watch over once a second and reports every ten: the health of each stream, and devices that
// stop calling back.

#include <regex>

#include "support/engine_fixture.h"
#include "support/log_capture.h"

namespace test {
namespace {

using namespace varadid;

class DeviceWatch : public EngineFixture {
 protected:
  /// A tone from the microphone and another to the speaker, both carried by the engine's common scenario.
  void StartBothWays() {
    microphone_.SetSignal(Tone(400, 5000));
    render_ = StartRender(speaker_tone_);
    capture_ = StartCapture(sink_);
    engine_->Start(kFeatureCommon);
  }

  RenderSource speaker_tone_{Sine(3000, kRateHz, 1, 7000)};
  CaptureSink sink_;
  Owned<IAudioRender> render_;
  Owned<IAudioCapture> capture_;
};

/// The numbers of the last line that matches `pattern`, by its groups.
std::vector<int> LastNumbers(const LogCapture& log, const std::string& pattern) {
  std::vector<int> numbers;
  const std::regex regex(pattern);
  for (const std::string& line : log.Lines()) {
    std::smatch match;
    if (!std::regex_search(line, match, regex)) continue;
    numbers.clear();
    for (size_t group = 1; group < match.size(); ++group) numbers.push_back(std::stoi(match[group]));
  }
  return numbers;
}

// Each report covers its own ten seconds: the largest sample of the period, and one number a second.
TEST_F(DeviceWatch, ReportsEveryStreamEveryTenSecondsWithTheSoundOfThatPeriod) {
  const LogCapture log;
  StartBothWays();
  engine_->SetRecordfromRenderDevice(true);
  Sleep(10500);
  const char* const lines[] = {"OnLogRecordStatus: ", "OnLogPlayoutStatus: ", "OnLogOuterDataPushStatus: ",
                               "OnLogLoopbackStatus: ", "record energy status for last 10s"};
  for (const char* line : lines) EXPECT_EQ(log.Count(line), 1) << line;
  EXPECT_THAT(LastNumbers(log, "OnLogRecordStatus: is OK, recording=true, sampleRate=44100, MaxRecordEnergy=(\\d+)"),
              testing::ElementsAre(testing::AllOf(testing::Ge(4990), testing::Le(5000))));
  EXPECT_THAT(LastNumbers(log, "OnLogLoopbackStatus: .*defaultLbMaxEnergy=(\\d+)"),
              testing::ElementsAre(testing::AllOf(testing::Ge(6990), testing::Le(7000))));
  const std::string second = "(\\d+) ";
  std::string history = "record energy status for last 10s \\[ ";
  for (int i = 0; i < 10; ++i) history += second;
  EXPECT_THAT(LastNumbers(log, history),
              testing::AllOf(testing::SizeIs(10), testing::Each(testing::AllOf(testing::Ge(4990), testing::Le(5000)))));

  microphone_.SetSignal(nullptr);
  Sleep(20000);
  for (const char* line : lines) EXPECT_EQ(log.Count(line), 3) << line;
  EXPECT_THAT(LastNumbers(log, "OnLogRecordStatus: .*MaxRecordEnergy=(\\d+)"), testing::ElementsAre(0));
  EXPECT_THAT(LastNumbers(log, history), testing::ElementsAreArray(std::vector<int>(10, 0)));
}

// While the speaker stands still for a moment its loopback has nothing to mix into the microphone; each microphone
// block that finds the loopback queue empty takes silence, and the ten-second report counts those blocks.
TEST_F(DeviceWatch, TheLoopbackReportCountsTheBlocksThatFoundNoLoopback) {
  const LogCapture log;
  engine_->SetAudioSourceType(kAudioSourceMicLoopback);
  StartBothWays();
  engine_->SetRecordfromRenderDevice(true);
  Sleep(1000);
  speaker_.SetStalled(true);
  Sleep(300);
  speaker_.SetStalled(false);
  Sleep(9200);
  // 300 ms of 10 ms microphone blocks, less the few loopback blocks still queued when the speaker stopped.
  EXPECT_THAT(LastNumbers(log, "OnLogLoopbackStatus: .*dummyDataCount=\\[(\\d+), (\\d+)\\]"),
              testing::ElementsAre(testing::AllOf(testing::Ge(20), testing::Le(30)), 0));
}

// A speaker whose thread has ended is reopened once its callbacks have stood still for more than 3 s, and so is the
// loopback that listens to it.
TEST_F(DeviceWatch, ASpeakerThatStopsCallingBackIsReopenedWithItsLoopback) {
  const LogCapture log;
  RenderSource source(Sine(3000, kRateHz, 1, 7000));
  const auto render = StartRender(source);
  engine_->Start(kFeatureCommon);
  engine_->SetRecordfromRenderDevice(true);
  Sleep(2000);
  speaker_.SetStalled(true);
  Sleep(2000);
  speaker_.SetStalled(false);
  Sleep(5000);
  EXPECT_EQ(log.Count("Audio playout error occurred ,try reactivate playout"), 1);
  EXPECT_EQ(log.Count("Audio loopback error occurred ,try reactivate loopback"), 1);
  EXPECT_EQ(log.Count("record from render device restart"), 1);
  EXPECT_EQ(log.Count("Audio record error occurred"), 0);
  EXPECT_NEAR(Amplitude(PlayedNext(), 3000), 7000, 100);
}

// Each scenario judges the streams afresh: a speaker that is still stuck from the last one is given more than 3 s
// before it is reported again, with its loopback.
TEST_F(DeviceWatch, ANewScenarioGivesAStuckSpeakerItsFullTimeAgain) {
  const LogCapture log;
  RenderSource source(Sine(3000, kRateHz, 1, 7000));
  const auto render = StartRender(source);
  const auto reports = [&] {
    return std::pair{log.Count("Audio playout error occurred ,try reactivate playout"),
                     log.Count("Audio loopback error occurred ,try reactivate loopback")};
  };
  engine_->Start(kFeatureCommon);
  engine_->SetRecordfromRenderDevice(true);
  Sleep(1000);
  speaker_.SetStalled(true);
  Sleep(16500);  // The reopened devices stay stuck, and both have been reported.
  const auto [playout, loopback] = reports();
  ASSERT_GE(playout, 1);
  ASSERT_GE(loopback, 1);
  engine_->Stop();
  engine_->Start(kFeatureCommon);
  engine_->SetRecordfromRenderDevice(true);
  Sleep(3000);
  EXPECT_EQ(reports(), std::pair(playout, loopback));
  Sleep(7000);
  const auto [playout_after, loopback_after] = reports();
  EXPECT_GT(playout_after, playout);
  EXPECT_GT(loopback_after, loopback);
}

// Every 10 ms block of loopback is counted, with the loudest sample, in the engine's twenty-second capture report.
TEST_F(DeviceWatch, TheTwentySecondReportCountsTheLoopbackBlocks) {
  RenderSource source(Sine(3000, kRateHz, 1, 7000));
  const auto render = StartRender(source);
  engine_->Start(kFeatureCommon);
  engine_->SetRecordfromRenderDevice(true);
  Sleep(20500);
  const Owned<IAudioStaticsReq> request(engine_->CreateAudioStaticsReq());
  ASSERT_EQ(engine_->RequestStaticsV3(0, request.get(), nullptr, 0), 0);
  int32_t length = 0;
  const uint8_t* text = request->GetData(&length);
  const std::string json(text, text + length);
  const auto value = [&](const std::string& key) {
    std::smatch match;
    return std::regex_search(json, match, std::regex("\"" + key + "\":\t\"(\\d+)\"")) ? std::stoi(match[1]) : -1;
  };
  // The loopback starts with the first pass of the device thread.
  EXPECT_THAT(value("a_d_lpb_fm_cnt"), testing::AllOf(testing::Ge(1980), testing::Le(2000)));
  EXPECT_THAT(value("a_d_lpb_engy"), testing::AllOf(testing::Ge(6990), testing::Le(7000)));
}

// The engine's own capture and playout report the loudest sample of each two seconds.
TEST_F(DeviceWatch, TheTwoSecondReportsGiveTheLoudestSampleOfEachDirection) {
  StartBothWays();
  Sleep(6500);
  for (const auto& [id, key, peak] :
       {std::tuple<uint64_t, std::string, int>{0, "a_cap_energy", 5000}, {1, "a_play_to_system_energy", 7000}}) {
    const Owned<IAudioStaticsReq> request(engine_->CreateAudioStaticsReq());
    ASSERT_EQ(engine_->RequestStaticsV3(id, request.get(), nullptr, 0), 0);
    int32_t length = 0;
    const uint8_t* text = request->GetData(&length);
    const std::string json(text, text + length);
    std::smatch match;
    ASSERT_TRUE(
        std::regex_search(json, match, std::regex("\"" + key + "\":\t\"size:3,k6:(\\d+),k4:(\\d+),k2:(\\d+)\"")))
        << key;
    for (size_t period = 1; period <= 3; ++period) {
      // The peak is sampled, so it may fall a little short.
      EXPECT_THAT(std::stoi(match[period]), testing::AllOf(testing::Ge(peak - 10), testing::Le(peak))) << key;
    }
  }
}

// Pushed audio is judged as the other streams are: its pace and its loudest sample over the ten seconds.
TEST_F(DeviceWatch, ReportsThePushedAudioWithItsSound) {
  const LogCapture log;
  engine_->SetAudioSourceType(kAudioSourceOuter);
  engine_->SetLoopbackMixMode(true);
  engine_->Start(kFeatureCommon);
  const Pcm block = Duplicate(Sine(1100, 48000, 0.01, 5000), 2);
  for (int i = 0; i < 1050; ++i, Sleep(10)) engine_->PushOuterData(block.data(), block.size() * 2, 48000, 2, 0, false);
  EXPECT_THAT(LastNumbers(log,
                          "OnLogOuterDataPushStatus: is OK, pushing=true, sampleRate=48000, channels=2, "
                          "MaxRecordEnergy=(\\d+), CountDiff=(\\d+)ms"),
              testing::ElementsAre(testing::AllOf(testing::Ge(4990), testing::Le(5000)),
                                   testing::AllOf(testing::Ge(9000), testing::Le(11000))));
}

}  // namespace
}  // namespace test
