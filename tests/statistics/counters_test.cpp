#include <gtest/gtest.h>

#include <list>

#include "statistics/global_statics_holder.h"
#include "statistics/stream_statics_holder.h"
#include "support/log_capture.h"
#include "support/signals.h"
#include "support/speech.h"
#include "support/thread.h"

namespace varadid {
namespace {

int64_t Read(auto& holder, uint32_t key, bool reset = false) {
  uint64_t value = 12345;
  EXPECT_EQ(holder.GetStatics(key, &value, reset), 0);
  return static_cast<int64_t>(value);
}

TEST(Counters, EachKeyFollowsItsRule) {
  struct Case {
    std::vector<uint32_t> keys;
    int64_t start, after_7_and_3;
  };
  const Case cases[] = {
      {{0, 1, 15, 21}, -1, 1},                              // Counted.
      {{2, 8, 9, 10, 12, 13, 16, 17, 18, 22, 44}, -1, 9},   // Added up.
      {{3, 14, 19, 20, 28, 40, 41, 43}, -1, 7},             // The largest.
      {{6, 29, 32, 33, 34, 38, 39}, -1, 3},                 // The latest.
      {{7, 30, 31}, 100, 3},                                // Volumes.
      {{4, 5, 23, 24, 25, 26, 27, 35, 36, 37, 42}, -1, -1}  // Derived or unused.
  };
  for (const Case& c : cases) {
    const auto check = [&](auto&& holder, uint32_t key) {
      SCOPED_TRACE(key);
      EXPECT_EQ(Read(holder, key), c.start);
      EXPECT_EQ(holder.AddStatics(key, 7), 0);
      EXPECT_EQ(holder.AddStatics(key, 3), 0);
      EXPECT_EQ(Read(holder, key, true), c.after_7_and_3);
      EXPECT_EQ(Read(holder, key), 0);
      holder.Reset();
      EXPECT_EQ(Read(holder, key), c.start);
    };
    for (const uint32_t key : c.keys) {
      key <= 10 ? check(CStreamStaticsHolder(2, kStreamRender), key) : check(CEngineGlobalStaticsHolder(), key);
    }
  }
}

TEST(Counters, RefuseForeignKeys) {
  CStreamStaticsHolder stream(2, kStreamRender);
  CEngineGlobalStaticsHolder global;
  uint64_t value = 5;
  EXPECT_EQ(stream.AddStatics(11, 1), -1);
  EXPECT_EQ(stream.GetStatics(11, &value, true), -1);
  for (const uint32_t key : {0u, 11u, 45u, UINT32_MAX}) {
    EXPECT_EQ(global.AddStatics(key, 1), -1);
    EXPECT_EQ(global.GetStatics(key, &value, true), -1);
  }
  EXPECT_EQ(value, 5);
}

TEST(Counters, LoseNothingBesideAResettingReader) {
  constexpr int kWriters = 3, kAdds = 100000;
  CEngineGlobalStaticsHolder holder;
  Read(holder, a_cap_frames, true);
  std::list<test::Thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&] {
      for (int n = 0; n < kAdds; ++n) holder.AddStatics(a_cap_frames, 1);
    });
  }
  int64_t total = 0;
  while (!writers.back().Join(0)) total += Read(holder, a_cap_frames, true);
  writers.clear();
  EXPECT_EQ(total + Read(holder, a_cap_frames), kWriters * kAdds);
}

TEST(Counters, TheEnergyRatioIsFreshOnlyAfterVoice) {
  CEngineGlobalStaticsHolder holder;
  holder.AddStatics(kCaptureSilentPeak, 100);
  holder.AddStatics(a_cap_energy, 300);
  EXPECT_EQ(Read(holder, kCaptureEnergyRatio), 300);

  Read(holder, kCaptureVadFlags, true);
  holder.AddStatics(a_cap_energy, 900);
  EXPECT_EQ(Read(holder, kCaptureEnergyMax), 900);
  EXPECT_EQ(Read(holder, kCaptureEnergyRatio), 300);

  // The device changes to a format with smaller blocks, in which somebody speaks.
  EXPECT_EQ(holder.DetectCaptureVoice(test::Pcm(960).data(), 2, 48000, 2), vozerididozirar::kVoicePassive);
  EXPECT_EQ(Read(holder, kCaptureEnergyRatio), 300) << "silence alone is no voice";
  const test::Pcm speech = test::Speech(16000, 1);
  for (auto at = speech.begin(); at != speech.end(); at += 160) {
    holder.DetectCaptureVoice(test::Pcm(at, at + 160).data(), 1, 16000, 2);
  }
  EXPECT_EQ(Read(holder, kCaptureVadFlags), 0x11);
  EXPECT_GT(Read(holder, a_record_vad_active_frame_cnt), 50);
  EXPECT_EQ(Read(holder, kCaptureEnergyRatio), 900);
}

TEST(Counters, CountHeavyClippingOnly) {
  for (const auto& [amplitude, channels, windows] : {std::tuple{30000, 1, 0}, {60000, 1, 2}, {60000, 10, 2}}) {
    CEngineGlobalStaticsHolder holder;
    const test::LogCapture log;
    const test::Pcm block = test::Duplicate(test::Sine(200, 16000, 0.01, amplitude), channels);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(holder.DetectClipping(block.data(), channels, 16000), windows > 0);
    EXPECT_EQ(Read(holder, kClipEvents), windows - 1);
    EXPECT_EQ(log.Count("cliped at timeMs 0~100"), windows);
  }
}

TEST(Counters, CallAClipMoreThanThreeSamplesBeyondTheLevel) {
  for (const auto& [level, run, clip] :
       {std::tuple{32001, 4, true}, {-32001, 4, true}, {32000, 4, false}, {32767, 3, false}, {-32768, 3, false}}) {
    CEngineGlobalStaticsHolder holder;
    test::Pcm block(160, 100);
    std::fill_n(block.begin() + 10, run, static_cast<int16_t>(level));
    EXPECT_EQ(holder.DetectClipping(block.data(), 1, 16000), clip) << level << " x " << run;
  }
}

TEST(Counters, CallClippingHeavyBeyondMoreSamplesOrEventsThanTheBlockAllows) {
  struct Case {
    int channels, clips, clip_samples;  // Clips in the first channel of the first window, one block each.
    bool heavy;
  };
  // Mono, 37.5% of a block's 160 samples is 60; twenty channels allow 1200, and more clips than a block has frames.
  for (const Case& c : {Case{1, 1, 60, false}, {1, 1, 61, true}, {20, 160, 4, false}, {20, 161, 4, true}}) {
    CEngineGlobalStaticsHolder holder;
    // The first window closes with the eleventh block.
    for (int block_index = 0, clip = 0; block_index < 11; ++block_index) {
      test::Pcm block(160 * c.channels, 100);
      for (int at = 0; clip < c.clips && at + c.clip_samples + 4 <= 160; at += c.clip_samples + 4, ++clip) {
        for (int i = 0; i < c.clip_samples; ++i) block[(at + i) * c.channels] = 32767;
      }
      holder.DetectClipping(block.data(), c.channels, 16000);
    }
    EXPECT_EQ(Read(holder, kClipEvents), c.heavy ? 0 : -1) << c.channels << " channels, " << c.clips << " clips";
  }
}

TEST(Counters, EndAClipAfterMoreThanThreeQuietSamples) {
  for (const auto& [quiet, ends] : {std::pair{3, false}, {4, true}}) {
    CEngineGlobalStaticsHolder holder;
    test::Pcm block;
    while (block.size() < 160) {
      block.insert(block.end(), 4, -32768);
      block.insert(block.end(), quiet, 100);
    }
    block.resize(160);
    EXPECT_EQ(holder.DetectClipping(block.data(), 1, 16000), ends) << quiet;
  }
}

}  // namespace
}  // namespace varadid
