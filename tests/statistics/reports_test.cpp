#include <gmock/gmock.h>
#include <malloc.h>
#include <ravoaudio/utilities.h>
#include <standin/kernel.h>
#include <numeric>

#include "statistics/core_statics.h"
#include "statistics/json.h"
#include "statistics/statics_request.h"
#include "support/log_capture.h"

namespace varadid {
namespace {

using audioEnginePack::Pack;
using audioEnginePack::PackBuffer;
using audioEnginePack::Unpack;
using testing::ElementsAre;

constexpr uint64_t kCapture = 2, kRender = 3;
constexpr uint64_t kUnwritten = UINT64_MAX;

/// The text of 20 seconds of one value, sampled every `period_s`.
std::string History(int period_s, uint64_t value, std::optional<uint64_t> first = std::nullopt) {
  std::string text = "size:" + std::to_string(20 / period_s);
  for (int age = 20; age > 0; age -= period_s) {
    text += ",k" + std::to_string(age) + ":" + std::to_string(age == 20 ? first.value_or(value) : value);
  }
  return text;
}

class Reports : public testing::Test {
 protected:
  Reports() {
    for (int id = 0; id < 4; ++id) statics_.addAudioStreamStatics(id, id);
    render_ = statics_.GetStreamStatics(kRender);
  }

  /// Runs the module as the process thread does, and `each_second` at the start of every second.
  void Run(
      int seconds, const std::function<void()>& each_second = [] {}, int pass_ms = 100) {
    for (int ms = 0; ms < seconds * 1000; ms += pass_ms) {
      if (ms % 1000 == 0) each_second();
      Sleep(pass_ms);
      statics_.Process();
    }
  }

  /// Five windows in which the render stream gets nothing.
  void RunSilent() {
    uint64_t ignored;
    render_->GetStatics(a_render_silence_time, &ignored, true);
    Run(20, [&] { render_->AddStatics(a_render_silence_time, 1000); });
  }

  StaticsReport Report(uint64_t stream, AnchorAudioInfo* anchor = nullptr) {
    StaticsReport report;
    EXPECT_EQ(statics_.MakeReport(anchor, stream, report), 0);
    return report;
  }

  std::vector<uint64_t> Ask(std::optional<uint64_t> stream, const std::vector<uint8_t>& keys) {
    PackBuffer buffer;
    Pack pack(buffer);
    int32_t length = -1;
    EXPECT_EQ(stream ? statics_.RequestStreamStatics(*stream, keys.data(), keys.size(), &pack, &length)
                     : statics_.RequestGlobalStatics(keys.data(), keys.size(), &pack, &length),
              0);
    std::vector<uint64_t> values;
    for (Unpack answers(buffer.data(), length); answers.left() > 0;) values.push_back(answers.popUint64());
    return values;
  }

  standin::SimulatedTime time_;
  CAudioCoreStatics statics_{11};
  CEngineGlobalStaticsHolder& global_ = *statics_.GetEngineGlobalStaticsHolder();
  CStreamStaticsHolder* render_;
};

/// Twenty seconds of an anchor who speaks all the time.
AnchorAudioInfo SpeakingAnchor(uint32_t end_time) {
  AnchorAudioInfo anchor;
  anchor.streamId = kRender;
  anchor.endTime = end_time;
  anchor.isMuted = anchor.isInterrupted = Uint32List(20, 0);
  anchor.vadCount = anchor.energy = Uint32List(20, 50);
  anchor.vadEnable = Uint32List(20, 1);
  return anchor;
}

TEST_F(Reports, HoldTwentySecondsOfEveryStream) {
  Run(20, [&] {
    // Every engine-wide key gets its own number, every stream key a hundred more.
    for (uint32_t key = 12; key <= 44; ++key) global_.AddStatics(key, key);
    for (uint32_t key = 0; key <= 10; ++key) {
      for (const uint64_t stream : {kCapture, kRender}) statics_.GetStreamStatics(stream)->AddStatics(key, 100 + key);
    }
  });

  StaticsReport capture = {{"a_cap_frames", History(2, 26, 25)},
                           {"a_cap_energy", History(2, 14)},
                           {"a_record_virtual_volume_setting", History(2, 30)},
                           {"a_system_interruptting", History(2, 32)},
                           {"a_engine_should_open_record", History(4, 34)},
                           {"a_record_vad_active_frame_cnt", History(4, 0, kUnwritten)},
                           {"a_cap_stm_cnt", History(4, 39)},
                           {"a_d_lpb_engy", "43"},
                           {"a_d_lpb_fm_cnt", "879"}};
  EXPECT_EQ(Report(0), capture);
  capture["a_cap_silence_time"] = History(4, 436, 435);
  EXPECT_EQ(Report(kCapture), capture);

  StaticsReport render = {{"a_render_thread_jitter", History(1, 40)},
                          {"a_render_hardware_buf", History(1, 41)},
                          {"a_render_frames", History(2, 24, 23)},
                          {"a_render_thread_lags", History(2, 4, 3)},
                          {"a_render_lag_times", History(2, 62, 61)},
                          {"a_play_to_system_energy", History(2, 19)},
                          {"a_play_virtual_volume_setting", History(2, 31)},
                          {"a_system_interruptting", History(2, 32)},
                          {"a_render_mix_patch_time_200", History(4, 68, 67)},
                          {"a_render_lag_time_200", History(4, 72, 71)},
                          {"a_engine_should_open_play", History(4, 33)},
                          {"a_render_stm_cnt", History(4, 38)},
                          {"a_render_plc_time", std::to_string(kUnwritten)},
                          {"a_play_ai_quality_level", std::to_string(kUnwritten)}};
  EXPECT_EQ(Report(1), render);
  render.insert({{"a_render_patchs", History(1, 1, 0)},
                 {"a_render_energy", History(2, 103)},
                 {"a_render_mute", History(2, 106)},
                 {"a_render_stream_volume_setting", History(2, 107)},
                 {"a_render_patch_time_200", History(4, 408, 407)},
                 {"a_render_silence_time", History(4, 432, 431)},
                 {"a_render_e_silence_time", History(4, 72, 71)}});
  render["a_render_plc_time"] = "2199";
  render["a_play_ai_quality_level"] = History(10, kUnwritten);
  EXPECT_EQ(Report(kRender), render);

  // A report empties the history.
  StaticsReport again = Report(kCapture);
  EXPECT_EQ(again["a_cap_frames"], "size:0,");
  EXPECT_EQ(again["a_d_lpb_engy"], "0");
  EXPECT_EQ(again["a_play_ai_quality_level"], "size:0,");
}

TEST_F(Reports, OnTheCoresStreamDoNotRobTheOthers) {
  global_.AddStatics(a_render_stm_cnt, 1);
  Sleep(500);  // The new stream is sampled half a second after the core's.
  statics_.addAudioStreamStatics(9, kStreamRender);
  Sleep(600);
  Run(20, [&] { Report(1); });
  StaticsReport report = Report(9);
  EXPECT_EQ(report["a_play_virtual_volume_setting"], History(2, 100));
  EXPECT_EQ(report["a_render_stm_cnt"], History(4, 1));
}

TEST(ReportGates, GiveAStreamNothingOfTheCoresBeforeTheCoreHasIt) {
  const standin::SimulatedTime time;
  CAudioCoreStatics statics(11);
  statics.GetEngineGlobalStaticsHolder()->AddStatics(a_render_stm_cnt, 1);
  ASSERT_EQ(statics.addAudioStreamStatics(9, kStreamRender), 0);
  Sleep(500);  // The stream's windows close half a second before the core's.
  for (const int id : {0, 1}) ASSERT_EQ(statics.addAudioStreamStatics(id, id), 0);
  for (int pass = 0; pass < 200; ++pass) Sleep(100), statics.Process();
  StaticsReport report;
  ASSERT_EQ(statics.MakeReport(nullptr, 9, report), 0);
  EXPECT_EQ(report["a_play_virtual_volume_setting"], History(2, 100, 0));
  EXPECT_EQ(report["a_render_stm_cnt"], History(4, 1, 0));
}

TEST(ReportGates, KeepTheirGridWhenTheTickCountWraps) {
  const standin::SimulatedTime time;
  for (const uint32_t edge : {0x80000000u, 0u}) {
    Sleep(edge - 1500 - static_cast<uint32_t>(CalcTickCount()));
    // The tick count comes from the performance counter, whose ticks need not meet the millisecond.
    const auto start_ms = static_cast<uint32_t>(CalcTickCount());
    CReportHandler handler;
    std::vector<bool> due;
    for (const uint32_t ms : {999, 1000, 1999, 4500, 4500, 4500, 4500}) {
      due.push_back(handler.Is1sReportDue(start_ms + ms));
    }
    EXPECT_THAT(due, ElementsAre(false, true, false, true, true, true, false));
  }
}

TEST(ReportHandler, KeepsEachClassToItsLengthAndLogsSomeOfTheDrops) {
  using PushOperation = int32_t (CReportHandler::*)(uint32_t, uint64_t);
  const struct {
    const char* drop_log;
    PushOperation push;
    uint64_t kept, drops_per_log;
  } classes[] = {{"pop first 1s report data", &CReportHandler::Push1sReport, 20, 201},
                 {"pop first 2s report data", &CReportHandler::Push2sReport, 10, 301},
                 {"pop first 4s report data", &CReportHandler::Push4sReport, 5, 151},
                 {"pop first 20s report data", &CReportHandler::Push20sReport, 1, 11},
                 {"quality pop first quality level report data", &CReportHandler::PushQualityLevelData, 2, 1}};
  for (const auto& c : classes) {
    const test::LogCapture log;
    CReportHandler handler;
    // Value n is the n-th pushed, so the n-th drop drops value n.
    uint64_t pushed = 0;
    int32_t results = 0;
    const auto push_until_drop = [&](uint64_t drop) {
      while (pushed < c.kept + drop) results |= (handler.*c.push)(a_render_patchs, ++pushed);
    };
    push_until_drop(c.drops_per_log - 1);
    EXPECT_EQ(log.Count(c.drop_log), 0) << c.drop_log;
    push_until_drop(c.drops_per_log);
    const std::string first = std::string(c.drop_log) + ", key 0, data " + std::to_string(c.drops_per_log);
    EXPECT_EQ(log.Count(first), 1) << first;
    push_until_drop(3 * c.drops_per_log);
    EXPECT_EQ(log.Count(c.drop_log), 3) << c.drop_log;
    if (c.drops_per_log > 1) {
      EXPECT_TRUE(log.Contains(", total pop cnt: " + std::to_string(3 * c.drops_per_log) + ","));
    }

    ReportQueue queue;
    ASSERT_EQ(handler.GetReportQueue(a_render_patchs, queue), 0);
    ReportQueue latest(c.kept);
    std::iota(latest.begin(), latest.end(), pushed - c.kept + 1);
    EXPECT_EQ(queue, latest) << c.drop_log;
    EXPECT_EQ(results, 0);
  }
}

TEST(ReportGates, GiveAStreamNothingOfTheCoresWhileTheCoreHasNoStreams) {
  const standin::SimulatedTime time;
  CAudioCoreStatics statics(11);
  statics.GetEngineGlobalStaticsHolder()->AddStatics(a_render_stm_cnt, 1);
  ASSERT_EQ(statics.addAudioStreamStatics(9, kStreamRender), 0);
  for (int pass = 0; pass < 40; ++pass) Sleep(100), statics.Process();
  StaticsReport report;
  ASSERT_EQ(statics.MakeReport(nullptr, 9, report), 0);
  EXPECT_EQ(report["a_play_virtual_volume_setting"], "size:2,k4:0,k2:0");
  EXPECT_EQ(report["a_render_stm_cnt"], "size:1,k4:0");
}

TEST_F(Reports, StayTheSameSizeThroughAMutedDay) {
  render_->AddStatics(a_render_mute, 1);
  const auto run_hours = [&](int hours) {
    for (int i = 0; i < hours * 60; ++i) {
      Run(
          60, [] {}, 1000);
      Report(kRender);
    }
    return mallinfo2().uordblks;
  };
  const size_t bytes_after_an_hour = run_hours(1);
  EXPECT_LT(run_hours(23), bytes_after_an_hour + 32768);
}

TEST_F(Reports, CountAWindowWithoutAnyStreamAsSilent) {
  global_.AddStatics(a_render_stm_cnt, 0);
  Run(4, [&] { render_->AddStatics(a_render_silence_time, 300); });
  EXPECT_EQ(Report(kRender)["a_render_e_silence_time"], "size:1,k4:4000");
}

TEST_F(Reports, ChargeAPartlySilentWindowWithTheLagOfAnUninterruptedDevice) {
  struct Case {
    int interrupted_in_first_half, interrupted_in_second_half, streams;
    const char* expected;
  };
  for (const Case& c : {Case{0, 0, 1, "size:1,k4:30"},
                        {1, 1, 1, "size:1,k4:0"},
                        {1, 0, 1, "size:1,k4:0"},
                        {0, 1, 2, "size:1,k4:0"},
                        {0, 0, 0, "size:1,k4:4000"}}) {
    uint64_t ignored;
    render_->GetStatics(a_render_silence_time, &ignored, true);
    global_.GetStatics(a_render_lag_time_200, &ignored, true);
    global_.AddStatics(a_render_stm_cnt, c.streams);
    Run(4, [&, second = 0]() mutable {
      if (second == 0) {
        render_->AddStatics(a_render_silence_time, 1200);
        global_.AddStatics(a_render_lag_time_200, 30);
      }
      if (second % 2 == 0) {
        global_.AddStatics(a_system_interruptting,
                           second == 0 ? c.interrupted_in_first_half : c.interrupted_in_second_half);
      }
      ++second;
    });
    EXPECT_EQ(Report(kRender)["a_render_e_silence_time"], c.expected)
        << c.interrupted_in_first_half << c.interrupted_in_second_half << c.streams;
  }
}

TEST_F(Reports, DismissSilenceThatTheListenerChose) {
  RunSilent();
  EXPECT_EQ(Report(kRender)["a_render_e_silence_time"], History(4, 4000));

  // Muted, or its own or the master volume turned down to 0, for two seconds.
  const std::function<void(bool)> silencings[] = {
      [&](bool on) { render_->AddStatics(a_render_mute, on ? 1 : 0); },
      [&](bool on) { render_->AddStatics(a_render_stream_volume_setting, on ? 0 : 100); },
      [&](bool on) { global_.AddStatics(a_play_virtual_volume_setting, on ? 0 : 100); },
  };
  for (size_t n = 0; n < std::size(silencings); ++n) {
    silencings[n](true);
    Run(2, [&] { render_->AddStatics(a_render_silence_time, 1000); });
    silencings[n](false);
    Run(6, [&] { render_->AddStatics(a_render_silence_time, 1000); });
    EXPECT_EQ(Report(kRender)["a_render_e_silence_time"], "size:2,k8:0,k4:4000") << n;
  }
}

TEST_F(Reports, DismissSilenceThatTheAnchorExplains) {
  const std::pair<void (*)(AnchorAudioInfo&), const char*> cases[] = {
      {[](AnchorAudioInfo&) {}, "size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:4000"},
      // Muted in the first window, with ten seconds of grace.
      {[](AnchorAudioInfo& a) { a.isMuted[2] = 1; }, "size:5,k20:0,k16:0,k12:0,k8:4000,k4:4000"},
      // The grace ends with its tenth second, which here is the last second of the third window or just before it.
      {[](AnchorAudioInfo& a) { a.isMuted[1] = 1; }, "size:5,k20:0,k16:0,k12:0,k8:4000,k4:4000"},
      {[](AnchorAudioInfo& a) { a.isMuted[0] = 1; }, "size:5,k20:0,k16:0,k12:4000,k8:4000,k4:4000"},
      // An interruption that ends in the second window explains nothing before it.
      {[](AnchorAudioInfo& a) { a.isInterrupted[5] = 1; }, "size:5,k20:4000,k16:0,k12:0,k8:0,k4:4000"},
      // Sound without voice in the last window.
      {[](AnchorAudioInfo& a) { std::fill_n(a.vadCount.rbegin(), 4, 0); },
       "size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:0"},
      // Sound without voice in the first window, the earliest that the anchor's record covers; the pause's end then
      // excuses the next two.
      {[](AnchorAudioInfo& a) { std::fill_n(a.vadCount.begin(), 4, 0); }, "size:5,k20:0,k16:0,k12:0,k8:4000,k4:4000"},
      // Without voice the anchor was silent too (an energy never written is none), or its detector was in a state
      // that proves nothing. The detector is off where there was sound, so that no pause runs on into the next case.
      {[](AnchorAudioInfo& a) { std::fill_n(a.vadCount.rbegin(), 4, 0), std::fill_n(a.energy.rbegin(), 4, 0); },
       "size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:4000"},
      {[](AnchorAudioInfo& a) {
         std::fill_n(a.vadCount.rbegin(), 4, 0), std::fill_n(a.energy.rbegin(), 2, 0);
         a.energy[16] = a.energy[17] = UINT32_MAX, a.vadEnable[16] = a.vadEnable[17] = 0;
       },
       "size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:4000"},
      {[](AnchorAudioInfo& a) {
         std::fill_n(a.vadCount.rbegin(), 4, 0), std::fill_n(a.energy.rbegin(), 3, 0);
         a.vadEnable[16] = 0, a.vadEnable[17] = 2;
       },
       "size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:4000"},
      // An incomplete record explains nothing.
      {[](AnchorAudioInfo& a) { a.isMuted[2] = 1, a.energy.clear(); },
       "size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:4000"},
      // Nor does a window that one of the lists does not reach.
      {[](AnchorAudioInfo& a) { std::fill_n(a.vadCount.rbegin(), 4, 0), a.vadEnable.pop_back(); },
       "size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:4000"},
  };
  uint32_t end_time = 100;
  for (const auto& [change, expected] : cases) {
    AnchorAudioInfo anchor = SpeakingAnchor(end_time += 20);
    change(anchor);
    RunSilent();
    EXPECT_EQ(Report(kRender, &anchor)["a_render_e_silence_time"], expected);
  }
}

TEST_F(Reports, PlaceTheAnchorByItsDelayToTheNearestSecond) {
  // The anchor's record covers seconds 101 to 120. Without a delay the windows end at anchor seconds 104, 108, ...,
  // 120; one that ends before second 104 cannot be judged by the record, but the grace after a mute still counts.
  const auto interrupted_from_115 = [](AnchorAudioInfo& a) {
    std::fill(a.isInterrupted.begin() + 14, a.isInterrupted.end(), 1);
  };
  const auto muted_in_101 = [](AnchorAudioInfo& a) { a.isMuted[0] = 1; };  // Its grace: seconds 102 to 111.
  const struct {
    uint32_t delay_ms;
    void (*change)(AnchorAudioInfo&);
    const char* expected;
  } cases[] = {
      {1499, interrupted_from_115, "size:5,k20:4000,k16:4000,k12:4000,k8:0,k4:0"},
      {1500, interrupted_from_115, "size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:0"},
      {19999, interrupted_from_115, "size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:4000"},
      // A delay of 20 s or more is not believed.
      {20000, interrupted_from_115, "size:5,k20:4000,k16:4000,k12:4000,k8:0,k4:0"},
      // Windows that end with the grace's first second, and with its last.
      {2000, muted_in_101, "size:5,k20:0,k16:0,k12:0,k8:4000,k4:4000"},
      {1000, muted_in_101, "size:5,k20:0,k16:0,k12:0,k8:4000,k4:4000"},
  };
  for (const auto& [delay_ms, change, expected] : cases) {
    // A new stream, since only its first anchor information places the anchor.
    ASSERT_EQ(statics_.RemoveAudioStreamStatics(kRender), 0);
    ASSERT_EQ(statics_.addAudioStreamStatics(kRender, kStreamRender), 0);
    render_ = statics_.GetStreamStatics(kRender);
    AnchorAudioInfo anchor = SpeakingAnchor(120);
    anchor.delayMs = delay_ms;
    change(anchor);
    RunSilent();
    EXPECT_EQ(Report(kRender, &anchor)["a_render_e_silence_time"], expected) << delay_ms;
  }
}

TEST_F(Reports, JudgeTheNextReportByWhatIsLeftOfTheAnchorsRecord) {
  // Forty seconds of record, 101 to 140, of which a report of twenty consumes the first twenty. The anchor was
  // interrupted from second 121 to the end.
  AnchorAudioInfo anchor = SpeakingAnchor(140);
  for (Uint32List* list :
       {&anchor.isMuted, &anchor.isInterrupted, &anchor.vadCount, &anchor.energy, &anchor.vadEnable}) {
    list->insert(list->begin(), list->begin(), list->end());
  }
  std::fill(anchor.isInterrupted.begin() + 20, anchor.isInterrupted.end(), 1);
  RunSilent();
  EXPECT_EQ(Report(kRender, &anchor)["a_render_e_silence_time"], History(4, 4000));
  RunSilent();
  EXPECT_EQ(Report(kRender)["a_render_e_silence_time"], History(4, 0));
}

TEST_F(Reports, ComePackedAndAlignedByTheAnchorsDelay) {
  AnchorAudioInfo anchor = SpeakingAnchor(120);
  anchor.delayMs = 2600;
  anchor.isInterrupted[16] = 1;  // Second 117, which is played in the last window.
  PackBuffer request, answer;
  Pack request_pack(request), answer_pack(answer);
  anchor.marshal(request_pack);
  RunSilent();
  const test::LogCapture log;

  int32_t length = 0;
  // The answer counts the seconds left in the request's record after the merge: a first record gives its lists to the
  // stream and takes the stream's empty ones, one that continues the stream's is appended and keeps them.
  EXPECT_EQ(statics_.RequestStaticsV2(kRender, &answer_pack, &length, request.data(), request.length()), 0);
  EXPECT_EQ(Unpack(answer.data(), length).popUint32(), 21);
  using namespace std::string_literals;
  EXPECT_THAT(std::string(answer.data(), answer.data() + length),
              testing::HasSubstr("\x17\0a_render_e_silence_time\x2E\0size:5,k20:4000,k16:4000,k12:4000,k8:4000,k4:0"s));
  // Failures tell what came with the request: another stream's anchor, none, or the stream's own.
  EXPECT_EQ(statics_.RequestStaticsV2(77, &answer_pack, &length, request.data(), request.length()), -2);
  EXPECT_EQ(statics_.RequestStaticsV2(77, &answer_pack, &length, nullptr, 5), -1);
  EXPECT_EQ(statics_.RequestStaticsV2(77, &answer_pack, &length, request.data(), 0), -1);
  EXPECT_EQ(statics_.RequestStaticsV2(kCapture, &answer_pack, &length, request.data(), request.length()), 0);
  EXPECT_EQ(statics_.RequestStaticsV2(kCapture, &answer_pack, &length, nullptr, 0), 0);
  EXPECT_EQ(statics_.RequestStaticsV2(kRender, nullptr, &length, nullptr, 0), -1);
  AnchorAudioInfo next = SpeakingAnchor(140);
  PackBuffer next_request;
  Pack next_pack(next_request);
  next.marshal(next_pack);
  RunSilent();
  EXPECT_EQ(statics_.RequestStaticsV2(kRender, &answer_pack, &length, next_request.data(), next_request.length()), 20);
  anchor.streamId = 77;
  PackBuffer other_request;
  Pack other_pack(other_request);
  anchor.marshal(other_pack);
  EXPECT_EQ(statics_.RequestStaticsV2(77, &answer_pack, &length, other_request.data(), other_request.length()), -3);
  EXPECT_EQ(log.Count("fail to make report"), 4) << "only the unknown stream's reports failed";
  EXPECT_EQ(log.Count("fail to make report: 77"), 4);
  EXPECT_EQ(log.Count("RequestStaticsV2, Id = 2, anchor info"), 2) << "every request is logged";
}

TEST_F(Reports, ComeAsJson) {
  const test::LogCapture log;
  Run(20);
  CAudioStaticsReq request;
  EXPECT_EQ(statics_.RequestStaticsV3(kCapture, &request, nullptr, 9), 0);
  EXPECT_EQ(statics_.RequestStaticsV3(kRender, &request, "no end", 2), 0);
  EXPECT_EQ(statics_.RequestStaticsV3(77, &request, nullptr, 0), -1);
  EXPECT_EQ(statics_.RequestStaticsV3(kRender, nullptr, nullptr, 0), -1);
  EXPECT_TRUE(log.Contains("anchor info no"));
  EXPECT_FALSE(log.Contains("no end"));

  int32_t length = 0;
  const uint8_t* text = request.GetData(&length);
  cJSON* json = JsonParse(std::string(text, text + length).c_str());
  EXPECT_EQ(JsonGetArraySize(json), 21);
  EXPECT_EQ(JsonGetString(json, "a_render_stream_volume_setting"), History(2, 100));
  JsonDelete(json);
}

TEST(Json, ReadsWhatIsMissingAsNothing) {
  cJSON* json = JsonParse(R"({"level": 7, "name": "seven", "gain": 0.5})");
  EXPECT_EQ(std::tuple(JsonGetInt(json, "level"), JsonGetString(json, "name"), JsonGetNumber(json, "gain")),
            std::tuple(7, "seven", 0.5));
  for (const cJSON* object : {static_cast<const cJSON*>(json), static_cast<const cJSON*>(nullptr)}) {
    EXPECT_EQ(std::tuple(JsonGetInt(object, "none"), JsonGetString(object, "none"), JsonGetNumber(object, "none")),
              std::tuple(0, "", 0.0));
  }
  EXPECT_EQ(std::tuple(JsonGetItemInt(nullptr), JsonGetItemString(nullptr), JsonGetArraySize(nullptr)),
            std::tuple(0, "", 0));
  JsonDelete(json);
}

TEST_F(Reports, AnswerKeyLists) {
  EXPECT_THAT(Ask(0, {30, 0, 0, 0, 0, 11, 0, 0, 0, 0, 27, 0, 0, 0, 0}), ElementsAre(100, 0, kUnwritten));
  EXPECT_THAT(Ask({}, {12, 0, 0, 0, 1, 12, 0, 0, 0, 1, 7, 0, 0, 0, 0}), ElementsAre(kUnwritten, 0, 0));
  EXPECT_THAT(Ask({}, {27, 0, 0, 0, 0}), ElementsAre(0)) << "an engine-wide request clears the voice flags";

  // The stump of an entry reads as key 0, and must not reset it.
  for (int i = 0; i < 3; ++i) render_->AddStatics(a_render_patchs, 1);
  EXPECT_THAT(Ask(kRender, {7, 0, 0, 0, 0, 1, 1}), ElementsAre(100, 2));
  EXPECT_THAT(Ask(kRender, {0, 0, 0, 0, 0}), ElementsAre(2));
}

TEST_F(Reports, KnowOnlyRegisteredStreams) {
  EXPECT_EQ(statics_.addAudioStreamStatics(kRender, kStreamCapture), -1);
  EXPECT_EQ(statics_.GetStreamStatics(kRender), render_);
  EXPECT_EQ(statics_.RemoveAudioStreamStatics(kRender), 0);
  EXPECT_EQ(statics_.RemoveAudioStreamStatics(kRender), -1);
  EXPECT_EQ(statics_.GetStreamStatics(kRender), nullptr);
  PackBuffer buffer;
  Pack pack(buffer);
  EXPECT_EQ(statics_.RequestStreamStatics(kRender, nullptr, 0, &pack, nullptr), -1);
}

}  // namespace
}  // namespace varadid
