#include "signal/vad/vad.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "signal/vad/vad_model.h"
#include "support/fixed_resamplers.h"
#include "support/measures.h"
#include "support/speech.h"
#include "support/vad_reference.h"

namespace vozerididozirar {
namespace {

using test::Pcm;

constexpr int kRatesHz[] = {8000, 16000, 32000, 48000};

std::vector<int> Decisions(const Pcm& signal, int rate_hz, int mode, int frame_ms = 10) {
  Vad vad(mode);
  const size_t frame = rate_hz / 1000 * frame_ms;
  std::vector<int> decisions;
  for (size_t at = 0; at + frame <= signal.size(); at += frame) {
    decisions.push_back(vad.VoiceActivity(&signal[at], frame, rate_hz));
  }
  return decisions;
}

double VoiceShare(const std::vector<int>& decisions) {
  return static_cast<double>(std::ranges::count(decisions, kVadActive)) / decisions.size();
}

/// The code's view of one frame, laid out as the reference gives it.
test::reference::VadSnapshot Snapshot(int decision, const VadFeatures& features, const VadModel& model) {
  test::reference::VadSnapshot snapshot{};
  snapshot.decision = decision;
  snapshot.features_db_q4 = features.level_db_q4;
  snapshot.total_energy = features.total_energy;
  for (int band = 0; band < kVadBands; ++band) {
    const VadBandModel& bands = model.bands[band];
    for (int k = 0; k < kVadComponents; ++k) {
      snapshot.noise_means[band + 6 * k] = bands.noise[k].mean_q7;
      snapshot.speech_means[band + 6 * k] = bands.speech[k].mean_q7;
      snapshot.noise_deviations[band + 6 * k] = bands.noise[k].deviation_q7;
      snapshot.speech_deviations[band + 6 * k] = bands.speech[k].deviation_q7;
    }
    for (int place = 0; place < 16; ++place) {
      snapshot.smallest[band][place] = bands.floor.smallest[place].level_q4;
      snapshot.ages[band][place] = bands.floor.smallest[place].age_frames;
    }
    snapshot.medians[band] = bands.floor.median_q4;
  }
  snapshot.frame_counter = model.updated_frames;
  snapshot.hangover_left = model.hangover_left;
  snapshot.speech_run = model.speech_run;
  return snapshot;
}

TEST(Vad, FollowsItsArithmeticToTheBit) {
  // At 8 kHz the features and everything the models learn are compared after every frame.
  const Pcm input = test::reference::VariedSignal(8000, 6);
  for (int mode = 0; mode < kVadModes; ++mode) {
    for (const int frame_ms : {10, 20, 30}) {
      const auto expected = test::reference::RunVad(input, 8000, mode, frame_ms);
      VadFilterBank filters{};
      VadModel model = InitialVadModel();
      const int length = 8 * frame_ms;
      for (size_t frame = 0; frame < expected.size(); ++frame) {
        const VadFeatures features = VadEngine_BandFeatures(filters, &input[frame * length], length);
        const int decision = VadEngine_GmmDecision(model, mode, features, length);
        if (Snapshot(decision, features, model) != expected[frame]) {
          ADD_FAILURE() << "mode " << mode << ", " << frame_ms << " ms: frame " << frame << " differs";
          break;
        }
      }
    }
  }
  // At every rate, as its users see it: the way to 8 kHz, and the decisions.
  for (const int rate_hz : kRatesHz) {
    const Pcm signal = test::reference::VariedSignal(rate_hz, 6);
    for (int mode = 0; mode < kVadModes; ++mode) {
      for (const int frame_ms : {10, 20, 30}) {
        std::vector<int> expected;
        for (const auto& snapshot : test::reference::RunVad(signal, rate_hz, mode, frame_ms)) {
          expected.push_back(snapshot.decision > 0 ? kVadActive : kVadPassive);
        }
        EXPECT_EQ(Decisions(signal, rate_hz, mode, frame_ms), expected) << rate_hz << ", " << mode << ", " << frame_ms;
      }
    }
  }
}

TEST(Vad, HalvesTheRateWithItsOwnFilter) {
  const Pcm input = test::reference::VariedSignal(16000);
  // In pieces, as frames arrive.
  int32_t state[2] = {};
  Pcm out(input.size() / 2);
  for (size_t at = 0; at < input.size(); at += 320) VadEngine_Decimate2(&input[at], 320, &out[at / 2], state);
  EXPECT_EQ(out, test::reference::VadDecimate2(input));
}

TEST(Vad, StrictestModeFindsSpeechAndIgnoresBackgroundNoiseAtEveryRateAndFrameLength) {
  for (const int rate_hz : kRatesHz) {
    const Pcm speech = test::Speech(rate_hz, 6);
    const Pcm noise = test::WhiteNoise(rate_hz, 6, 300);
    for (const int frame_ms : {10, 20, 30}) {
      EXPECT_GT(VoiceShare(Decisions(speech, rate_hz, 3, frame_ms)), 0.9) << rate_hz << ", " << frame_ms;
      EXPECT_LT(VoiceShare(Decisions(noise, rate_hz, 3, frame_ms)), 0.1) << rate_hz << ", " << frame_ms;
    }
  }
}

TEST(Vad, SurvivesFullScaleAndSuddenSilence) {
  for (const int rate_hz : kRatesHz) {
    const Pcm loud = test::Concat(test::Square(1000, rate_hz, 2), test::WhiteNoise(rate_hz, 2, 100000));
    for (int mode = 0; mode < kVadModes; ++mode) {
      const auto decisions = Decisions(test::Concat(loud, test::Silence(rate_hz)), rate_hz, mode);
      EXPECT_GT(VoiceShare(decisions), 0);
      EXPECT_EQ(decisions.back(), kVadPassive);
    }
  }
}

TEST(Vad, EachToneLandsInItsBand) {
  // The top two bands come from a mirrored signal, so they are the other way round.
  for (const auto& [hz, band] : {std::pair{150, 0}, {375, 1}, {750, 2}, {1500, 3}, {3500, 4}, {2500, 5}}) {
    VadFilterBank filters{};
    const Pcm tone = test::Sine(hz, 8000, 0.06);
    VadEngine_BandFeatures(filters, tone.data(), 240);
    const auto levels = VadEngine_BandFeatures(filters, &tone[240], 240).level_db_q4;
    EXPECT_EQ(std::ranges::max_element(levels) - levels.begin(), band) << hz;
  }
}

TEST(Vad, HangoverIsLongOnlyAfterALongRun) {
  const VadFeatures voice{{1400, 1400, 1400, 1400, 1400, 1400}, 100};
  for (const auto& [mode, run, hangover] : {std::array{0, 6, 8}, {0, 7, 14}, {3, 3, 6}, {3, 20, 9}}) {
    VadModel model = InitialVadModel();
    for (int i = 0; i < run; ++i) ASSERT_EQ(VadEngine_GmmDecision(model, mode, voice, 80), 1);
    int frames = 0;
    while (VadEngine_GmmDecision(model, mode, VadFeatures{}, 80) > 0) ++frames;
    EXPECT_EQ(frames, hangover) << mode << ", " << run;
    EXPECT_EQ(model.updated_frames, run);
  }
}

TEST(Vad, OnlyTheStrictestModeNarrowsAWidenedNoiseModel) {
  for (const int mode : {2, 3}) {
    VadModel model = InitialVadModel();
    model.bands[0].noise[0].deviation_q7 = 801;
    model.bands[5].noise[1].deviation_q7 = 999;
    for (VadBandModel& band : model.bands) {
      for (VadGaussian& speech : band.speech) speech.deviation_q7 = 1234;
    }
    VadEngine_GmmDecision(model, mode, VadFeatures{}, 80);
    EXPECT_EQ(model.bands[5].noise[1].deviation_q7, mode == 3 ? 455 : 999);
    for (int band = 0; band < kVadBands; ++band) {
      for (int k = 0; k < kVadComponents; ++k) {
        EXPECT_EQ(model.bands[band].speech[k].deviation_q7, 1234) << "the speech model is not the noise's to narrow";
        if (mode == 3) {
          EXPECT_EQ(model.bands[band].noise[k].deviation_q7, InitialVadModel().bands[band].noise[k].deviation_q7);
        }
      }
    }
  }
}

TEST(Vad, NoiseFloorFallsFastAndForgetsADipAfter100Frames) {
  VadFloorTracker tracker = InitialVadModel().bands[0].floor;
  int frame = 0;
  const auto feed = [&](int frames, int16_t level_q4) {
    for (; frames > 0; --frames) VadEngine_TrackMinimum(tracker, level_q4, frame++);
    return tracker.median_q4;
  };
  EXPECT_EQ(feed(10, 300), 300);
  EXPECT_EQ(feed(90, 900), 300);
  EXPECT_GT(feed(300, 900), 840);
}

TEST(VadEngine, RefusesWhatItCannotJudge) {
  const Pcm frame(1440);
  VadEngineState* created = nullptr;
  EXPECT_EQ(VadEngine_Create(nullptr), -1);
  EXPECT_EQ(VadEngine_Init(nullptr), -1);
  EXPECT_EQ(VadEngine_SetMode(nullptr, 0), -1);
  EXPECT_EQ(VadEngine_Process(nullptr, 8000, frame.data(), 80), -1);
  ASSERT_EQ(VadEngine_Create(&created), 0);
  const ScopedVadEngine engine(created);
  EXPECT_EQ(VadEngine_Process(created, 16000, frame.data(), 160), -1);
  EXPECT_EQ(VadEngine_SetMode(created, 1), -1);
  ASSERT_EQ(VadEngine_Init(created), 0);
  EXPECT_EQ(VadEngine_Process(created, 16000, nullptr, 160), -1);
  EXPECT_EQ(VadEngine_Process(created, 44100, frame.data(), 441), -1);
  EXPECT_EQ(Vad(3).VoiceActivity(frame.data(), 400, 16000), kVadError);

  ASSERT_EQ(VadEngine_SetMode(created, 3), 0);
  EXPECT_EQ(VadEngine_SetMode(created, 4), -1);
  const Pcm speech = test::Speech(8000, 6);
  std::vector<int> decisions;
  for (size_t at = 0; at < speech.size(); at += 80)
    decisions.push_back(VadEngine_Process(created, 8000, &speech[at], 80));
  EXPECT_EQ(decisions, Decisions(speech, 8000, 3)) << "a refused mode changed the detector";
}

TEST(VadDeathTest, AnUnknownModeIsFatal) { EXPECT_DEATH(Vad(4), "VadEngine_SetMode.*\\(-1 vs. 0\\)"); }

}  // namespace
}  // namespace vozerididozirar
