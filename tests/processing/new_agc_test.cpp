/*
 * Checks the parts of the adaptive gain control, from the filter and the speech features up to the
 * manager and the whole module. The larger tests feed the same input to the code under test and to
 * a plain model of its rules, and compare the two after each step, so a mismatch is reported at
 * the step where it first shows. Smaller tests work single cases by hand or check which arguments
 * are refused. Nearly all of them carry state from one 10 ms chunk to the next, so the order of
 * the calls is part of what is tested, and model and subject must be driven in step.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <deque>
#include <numbers>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

#include "allocations.h"
#include "module_fixture.h"
#include "processing/agc/analysis/band_split.h"
#include "processing/agc/analysis/pitch_analysis.h"
#include "processing/agc/gaussian_mixture.h"
#include "processing/agc/level_histogram.h"
#include "processing/agc/rational_filter.h"
#include "processing/agc/speech_feature_extractor.h"
#include "processing/agc/voice_detectors.h"
#include "processing/audio_processing_impl.h"
#include "support/levinson.h"
#include "support/measures.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

constexpr int kRateHz = 16000;
// 10 ms at 16 kHz. Three of these make the 30 ms block over which features are worked out.
constexpr int kChunk = 160;

/// Harmonics of `pitch_hz` under one formant at 700 Hz.
Pcm Vowel(double pitch_hz) {
  Pcm vowel = WhiteNoise(kRateHz, 1.2, 20);
  for (int harmonic = 1; harmonic * pitch_hz < 3500; ++harmonic) {
    const double hz = harmonic * pitch_hz;
    // The level falls off on both sides of 700 Hz: 2000 at the centre and 2000 / sqrt(2), about
    // 1414, for a harmonic 150 Hz away.
    vowel = Add(vowel, Sine(hz, kRateHz, 1.2, 2000 / std::hypot(1, (hz - 700) / 150)));
  }
  return vowel;
}

TEST(SpeechFeatureExtractor, FindsThePitchAndTheFormantOfAVowel) {
  for (int pitch_hz = 100; pitch_hz <= 300; pitch_hz += 10) {
    const Pcm vowel = Vowel(pitch_hz);
    SpeechFeatureExtractor extractor;
    SpeechFeatures features;
    double worst = 0;
    for (int chunk = 0; chunk < 120; ++chunk) {
      ASSERT_EQ(extractor.Extract(&vowel[chunk * kChunk], kChunk, &features), 0);
      // Results come out on every third chunk; the calls in between succeed but report no frames.
      ASSERT_EQ(features.frame_count, chunk % 3 == 2 ? 3 : 0);
      // Leaves out the first four blocks (chunks 2, 5, 8 and 11), while filters and pitch history
      // settle. The first block judged ends at chunk 14.
      for (int i = 0; chunk > 12 && i < features.frame_count; ++i)
        worst = std::max(worst, std::abs(features.pitch_hz[i] / pitch_hz - 1));
    }
    EXPECT_LT(worst, 0.03) << pitch_hz;
    // Chunk 119 completes a block, so `features` still holds the last one here. The gain is a
    // natural logarithm: above -1 means a gain above about 0.37.
    EXPECT_GT(features.log_pitch_gain[0], -1) << pitch_hz;
    EXPECT_NEAR(features.spectral_peak_hz[0], 700, 120) << pitch_hz;
    EXPECT_FALSE(features.silence);
  }
  // A block with a near-silent 10 ms in it is silence.
  SpeechFeatureExtractor extractor;
  SpeechFeatures features;
  const Pcm vowel = Concat(Vowel(150), Silence(kRateHz, 0.3));
  for (int chunk = 0; chunk < 150; ++chunk) ASSERT_EQ(extractor.Extract(&vowel[chunk * kChunk], kChunk, &features), 0);
  EXPECT_TRUE(features.silence);
}

/// The extractor's own steps written out plainly: levels, the frames' pitch from the sub-frames' (the band split, the
/// pitch analysis and the high-pass are held on their own), and the lowest resonance of each frame's prediction filter.
class ExtractorModel {
 public:
  ExtractorModel() {
    SpeechAnalysis_InitBank(&bank_);
    SpeechAnalysis_InitPitchAnalysis(&pitch_);
  }

  // Collects three high-passed chunks behind 80 samples kept from the block before, 80 + 3 * 160 =
  // 560 in all. Until the buffer is full the returned features are untouched defaults, which the
  // test compares too.
  SpeechFeatures Extract(const int16_t* chunk) {
    SpeechFeatures features;
    high_pass_->Filter(chunk, kChunk, &audio_[buffered_]);
    buffered_ += kChunk;
    if (buffered_ < 560) return features;
    buffered_ = 80;
    features.frame_count = 3;
    for (int f = 0; f < 3; ++f) {
      double sum = 0;
      // Skips the 80 older samples, so each level covers just its own 10 ms.
      for (int n = 0; n < kChunk; ++n) sum += double{audio_[80 + kChunk * f + n]} * audio_[80 + kChunk * f + n];
      features.rms[f] = std::sqrt(sum / kChunk);
      features.silence |= features.rms[f] < 5;
    }
    // A silent block advances neither the band split nor the pitch analysis, and leaves the last
    // gain and lag as they were. Moving any of that out of the branch would change the blocks that
    // follow.
    if (!features.silence) {
      std::array<float, 240> low, high;
      SpeechBand low_look_ahead, high_look_ahead;
      SpeechAnalysis_SplitBands(&audio_[80], low.data(), high.data(), low_look_ahead.data(), high_look_ahead.data(),
                                &bank_);
      ExtendedSpeechBand residual;
      PerSubFrame lags, gains;
      SpeechAnalysis_PitchAnalysis(low_look_ahead, &residual, &pitch_, &lags, &gains);
      // The small offset keeps the logarithm finite for a gain of zero, at about -27.6.
      for (double& gain : gains) gain = std::log(gain + 1e-12);
      // Turns four sub-frames of 7.5 ms into three frames of 10 ms; the first frame also leans on
      // the last sub-frame of the block before. Lags 40, 40, 50, 60 after a previous 50 give
      // 41.67, 41.67 and 55.
      const auto interpolate = [](const PerSubFrame& v, double& previous) {
        const SpeechFeatures::PerFrame out = {5.0 / 6 * v[0] + 1.0 / 6 * previous, 5.0 / 6 * v[1] + 1.0 / 6 * v[2],
                                              0.5 * v[3] + 0.5 * v[2]};
        previous = v[3];
        return out;
      };
      features.log_pitch_gain = interpolate(gains, last_gain_);
      const SpeechFeatures::PerFrame frame_lags = interpolate(lags, last_lag_);
      for (int f = 0; f < 3; ++f) {
        // The lag counts samples of the low band, which runs at 8 kHz: a lag of 50 is 160 Hz.
        features.pitch_hz[f] = 8000 / frame_lags[f];
        // The 240 samples from here are the frame's own 160 and the 80 before it, which is why 80
        // samples are carried from block to block.
        features.spectral_peak_hz[f] = LowestResonanceHz(&audio_[kChunk * f]);
      }
    }
    // Must come after the analysis, which still reads the old start of the buffer. It runs for
    // silent blocks as well, so the next block has its true past.
    std::copy(audio_.end() - 80, audio_.end(), audio_.begin());
    return features;
  }

 private:
  // Fits a 16th-order prediction filter to the windowed samples and looks for the lowest frequency
  // at which its response dips. A dip of the prediction filter is a peak of the spectrum it
  // models.
  static double LowestResonanceHz(const float* samples) {
    std::array<double, 240> x;
    for (int n = 0; n < 240; ++n) x[n] = samples[n] * std::sin(std::numbers::pi * n / 239);
    std::array<double, 17> r;
    for (int k = 0; k <= 16; ++k) {
      r[k] = 0;
      for (int n = 0; n + k < 240; ++n) r[k] += x[n] * x[n + k];
      // Tapers the correlation towards longer lags with factors rounded to six decimals: for k =
      // 3, 0.955671625 becomes 0.955672.
      r[k] *= std::round(std::pow(0.985, k) * 1e6) / 1e6;
    }
    // Raises the zero-lag term slightly, as a faint white noise floor would, which keeps the
    // recursion well conditioned.
    r[0] *= 1.0001;
    const std::array<double, 17> a = Levinson(r);
    // The filter's response in the bins of a 512-point transform.
    std::array<double, 257> power;
    for (int bin = 0; bin <= 256; ++bin) {
      std::complex<double> sum = 0;
      for (int i = 0; i <= 16; ++i) sum += a[i] * std::polar(1.0, -2 * std::numbers::pi * bin * i / 512);
      power[bin] = std::norm(sum);
    }
    for (int bin = 1; bin <= 254; ++bin) {
      const double before = power[bin - 1], here = power[bin], after = power[bin + 1];
      if (here < before && here < after) {
        // Puts a parabola through the reciprocals of the three powers to place the peak between
        // bins of 31.25 Hz. Powers 2, 1, 4 around bin 22 give an offset of -0.1, so 21.9 * 31.25 =
        // 684.4 Hz.
        return (bin + (1 / after - 1 / before) * -0.5 / (1 / before + 1 / after - 2 / here)) * 31.25;
      }
    }
    // The loop stops at bin 254. A dip at bin 255 is reported as the band edge, 8000 Hz, without
    // interpolation; 0 stands for no resonance at all.
    return power[255] < power[254] && power[255] < power[256] ? 256 * 31.25 : 0;
  }

  // Coefficients in order of growing delay. The numerator sums to almost zero, so a constant level
  // is taken down to under one percent.
  static constexpr float kZeros[] = {0.974827f, -1.949650f, 0.974827f};
  static constexpr float kPoles[] = {1.0f, -1.971999f, 0.972457f};
  std::unique_ptr<RationalFilter> high_pass_ = RationalFilter::Create(kZeros, 2, kPoles, 2);
  std::array<float, 560> audio_{};
  int buffered_ = 80;
  // The values that stand in for a previous sub-frame in the first block that is not silent: a log
  // gain of -2 and a lag of 50.
  double last_gain_ = -2, last_lag_ = 50;
  AnalysisBankState bank_;
  PitchAnalysisState pitch_;
};

// Joins voiced, noisy, quiet and silent stretches into one signal, so the state carried across the
// changes is compared as well.
TEST(SpeechFeatureExtractor, FollowsItsStepsOverSpeechNoiseAndSilence) {
  Pcm input = Concat(Concat(Vowel(120), Speech(kRateHz, 3)), WhiteNoise(kRateHz, 0.6, 800));
  input = Concat(Concat(input, Concat(Vowel(260), Silence(kRateHz, 0.2))), Speech(kRateHz, 2, Talker::kPlayer));
  // A resonance at the very top of the band, above the search.
  input = Concat(input, Add(Sine(7998, kRateHz, 0.3, 3000), WhiteNoise(kRateHz, 0.3, 3)));
  SpeechFeatureExtractor extractor;
  ExtractorModel model;
  int resonances = 0;
  for (size_t start = 0; start + kChunk <= input.size(); start += kChunk) {
    SCOPED_TRACE(start / kChunk);
    SpeechFeatures features;
    ASSERT_EQ(extractor.Extract(&input[start], kChunk, &features), 0);
    const SpeechFeatures expected = model.Extract(&input[start]);
    ASSERT_EQ(features.frame_count, expected.frame_count);
    ASSERT_EQ(features.silence, expected.silence);
    for (int f = 0; f < expected.frame_count; ++f) {
      // The samples are single precision, and so may be their squares and the transform.
      EXPECT_NEAR(features.rms[f], expected.rms[f], 1e-6 * expected.rms[f]);
      // This can be far tighter than the peak's tolerance, because model and extractor share the
      // band split and pitch analysis and differ just in the interpolation.
      EXPECT_NEAR(features.log_pitch_gain[f], expected.log_pitch_gain[f], 1e-12);
      EXPECT_NEAR(features.pitch_hz[f], expected.pitch_hz[f], 1e-9);
      EXPECT_NEAR(features.spectral_peak_hz[f], expected.spectral_peak_hz[f], 0.05);
      resonances += expected.spectral_peak_hz[f] > 0;
    }
  }
  // Guards against a comparison that passes because nearly every frame reported no resonance on
  // both sides.
  EXPECT_GT(resonances, 500);
}

/// Over the blocks that are louder than `least_rms`.
double MeanVoiceProbability(PcmView signal, int rate_hz, double least_rms, bool extra_vad) {
  const size_t chunk = rate_hz / 100;
  Agc agc;
  agc.set_extra_vad(extra_vad);
  double sum = 0;
  int count = 0;
  for (size_t i = 0; i < signal.size() / chunk; ++i) {
    const PcmView samples = signal.subspan(i * chunk, chunk);
    EXPECT_EQ(agc.Process(samples.data(), static_cast<int>(chunk), rate_hz), 0);
    // Every chunk is processed, but the likelihood is sampled on the third of each block, when new
    // features are due. The level test looks at that chunk alone.
    if (i % 3 != 2 || Rms(samples) < least_rms) continue;
    sum += agc.voice_likelihood();
    ++count;
  }
  // If no chunk is loud enough this is 0 / 0, and the resulting NaN fails either comparison in the
  // test below.
  return sum / count;
}

TEST(Agc, TellsVoicedSpeechFromNoise) {
  for (auto [rate_hz, extra_vad] : {std::pair{16000, false}, {16000, true}, {8000, true}, {32000, true}}) {
    SCOPED_TRACE(rate_hz);
    for (const Talker talker : {Talker::kReader, Talker::kPlayer}) {
      EXPECT_GT(MeanVoiceProbability(Speech(rate_hz, 10, talker), rate_hz, 3000, extra_vad), 0.7);
    }
    const Pcm white = WhiteNoise(rate_hz, 4, 1000);
    // White, low-passed and reverberant noise. The sixteen taps of 0.25 have squares that sum to
    // 1, so the low-passed noise keeps about the power of the white one.
    for (const Pcm& noise : {white, Convolve(white, std::vector(16, 0.25)), Convolve(white, RoomResponse(rate_hz))}) {
      EXPECT_LT(MeanVoiceProbability(noise, rate_hz, 0, extra_vad), 0.3);
    }
  }
}

TEST(Agc, MeasuresTheLevelOfSpeechOnly) {
  const Pcm vowel = WithRms(Vowel(150), 1000);  // -30 dBFS
  for (const Pcm& signal : {vowel, WhiteNoise(kRateHz, 1.2), Silence(kRateHz, 1.2)}) {
    Agc agc;
    EXPECT_EQ(agc.set_target_dbfs(-100), -1);
    EXPECT_EQ(agc.set_target_dbfs(-20), 0);
    // Refused calls, one for the rate and one for a length that is not 10 ms, come before the
    // measurement and must not disturb it.
    EXPECT_EQ(agc.Process(signal.data(), 480, 48000), -1);
    EXPECT_EQ(agc.Process(signal.data(), 80, kRateHz), -1);
    agc.set_extra_vad(false);
    for (int chunk = 0; chunk < 120; ++chunk) agc.Process(&signal[chunk * kChunk], kChunk, kRateHz);
    int error_db = 0;
    // The vectors are compared by content, so this expects a result for the vowel and none for
    // noise or silence, where `error_db` must keep its 0.
    EXPECT_EQ(agc.TakeLevelErrorDb(&error_db), signal == vowel);
    // -30 dBFS speech against a -20 dBFS target is 10 dB short, to the whole dB.
    EXPECT_EQ(error_db, signal == vowel ? 10 : 0);
    // Taking the error uses it up: without new audio there is nothing more to report.
    EXPECT_FALSE(agc.TakeLevelErrorDb(&error_db));
  }
}

TEST(LevelHistogram, ForgetsOldFramesAndShortBursts) {
  LevelHistogram histogram(100);
  const auto add = [&](int frames, double rms, double probability) {
    for (int i = 0; i < frames; ++i) histogram.Update(rms, probability);
  };
  add(150, 100, 1);
  // A hundred new frames push out all the earlier ones, so 100 * 0.5 = 50 is left as content. Bins
  // lie a factor of about 1.19 apart, so rounding to a centre can move the level by some 9
  // percent, or 450.
  add(100, 5000, 0.5);
  EXPECT_NEAR(histogram.CurrentRms(), 5000, 450);
  EXPECT_EQ(histogram.AudioContent(), 50);
  // Seven probable frames are taken for a transient and dropped when the next improbable one
  // arrives; eight stay. The 96 frames ahead make the burst run past the point where the 100-frame
  // window fills up.
  for (const int burst : {7, 8}) {
    histogram.Clear();
    add(96, 100, 0.2);
    add(burst, 5000, 1);
    add(1, 100, 0.2);
    EXPECT_EQ(histogram.AudioContent(), burst == 7 ? 0 : 8);
  }
}

/// The histogram written out plainly: bins of about 1.5 dB, probabilities in Q10, and a window that drops improbable
/// frames and bursts of seven or fewer probable ones.
class HistogramModel {
 public:
  // A window of 0 means that frames are never forgotten, and then bursts and improbable frames are
  // not dropped either.
  explicit HistogramModel(size_t window) : window_(window) {}

  // The centres run from about 0.076 for bin 0 to about 35,700 for bin 76.
  static double Centre(int bin) { return std::exp(bin / 5.81954605750359 - 2.57752062648587); }

  void Update(double rms, double probability) {
    // The oldest frame leaves before the new one is counted. If it was zeroed as part of a burst
    // it now takes away nothing.
    if (window_ > 0 && ring_.size() == window_) {
      Withdraw(ring_.front());
      ring_.pop_front();
    }
    int bin = 76;
    if (rms <= Centre(0)) {
      bin = 0;
    } else if (rms < Centre(76)) {
      bin = static_cast<int>(std::floor((std::log(rms) + 2.57752062648587) * 5.81954605750359));
      // The floor above is taken on the logarithm, but the choice between two neighbours is made
      // at their linear midpoint. An rms of 100 gives 41.8, so bin 41; it lies above the midpoint
      // of 87.2 and 103.5, so it goes to bin 42.
      if (rms > (Centre(bin) + Centre(bin + 1)) / 2) ++bin;
    }
    int q = static_cast<int16_t>(std::floor(probability * 1024));
    if (window_ > 0) {
      // 204 is 0.2 in Q10 rounded down, so a probability of exactly 0.2 still counts as
      // improbable.
      if (q <= 204) {
        q = 0;
        if (run_ <= 7) {
          // The current frame is not in the ring yet, so the burst is exactly the newest `run_`
          // entries. Pushing the frame first would shift the range by one.
          for (size_t age = 0; age < static_cast<size_t>(run_); ++age) Withdraw(ring_[ring_.size() - 1 - age]);
        }
        run_ = 0;
      } else {
        // Capped at 8, which already means long enough to keep; the exact length no longer
        // matters.
        run_ = std::min(run_ + 1, 8);
      }
      ring_.push_back({bin, q});
    }
    ++updates;
    weights_[bin] += q;
    content_ += q;
  }

  double CurrentRms() const {
    // With no content there is nothing to average, and the lowest centre is returned instead of
    // dividing by zero.
    if (content_ <= 0) return Centre(0);
    double rms = 0;
    for (int bin = 0; bin < 77; ++bin) rms += static_cast<double>(weights_[bin]) / content_ * Centre(bin);
    return rms;
  }
  // Dividing an integer count by 1024 is exact in a double, which lets the test compare for
  // equality.
  double AudioContent() const { return content_ / 1024.0; }

  int updates = 0;

 private:
  struct Entry {
    int bin, q;
  };
  void Withdraw(Entry& entry) {
    weights_[entry.bin] -= entry.q;
    content_ -= entry.q;
    // Zeroing the entry keeps it from being subtracted a second time when it later leaves the
    // window.
    entry.q = 0;
  }

  size_t window_;
  std::deque<Entry> ring_;
  std::array<int64_t, 77> weights_{};
  int64_t content_ = 0;
  int run_ = 0;
};

TEST(LevelHistogram, FollowsItsRulesForAnyLevelAndProbability) {
  for (const int window : {0, 100}) {
    SCOPED_TRACE(testing::Message() << "window " << window);
    LevelHistogram histogram(window);
    HistogramModel model(window);
    uint32_t random = 3;
    const auto uniform = [&] {
      // The product wraps at 32 bits, giving a fixed sequence; the top 24 bits make a value from 0
      // up to, but not including, 1.
      random = random * 1664525 + 1013904223;
      return (random >> 8) / 16777216.0;
    };
    for (int frame = 0; frame < 5000; ++frame) {
      // Levels from below the lowest bin to above the highest; probabilities in runs, many of them short.
      const double rms = std::exp(uniform() * 14 - 4);
      const double probability = frame / 13 % 3 == 0 ? uniform() * 0.3 : frame % 17 < 9 ? uniform() : 0.25;
      histogram.Update(rms, probability);
      model.Update(rms, probability);
      ASSERT_EQ(histogram.update_count(), model.updates) << frame;
      ASSERT_EQ(histogram.AudioContent(), model.AudioContent()) << frame;
      ASSERT_NEAR(histogram.CurrentRms(), model.CurrentRms(), 1e-9 * model.CurrentRms()) << frame;
      // Clears in the middle of the run, so that refilling from empty is compared too, along with
      // any burst that was still open.
      if (frame == 2500) {
        histogram.Clear();
        model = HistogramModel(window);
      }
    }
  }
}

TEST(ProbabilityRing, FollowsItsRulesAsItFillsAndWraps) {
  constexpr int kSize = 20, kWidth = 7;
  constexpr double kThreshold = 0.2;
  ProbabilityRing ring(kSize);
  std::deque<double> model;  // Newest first.
  uint32_t random = 11;
  for (int step = 0; step < 3000; ++step) {
    random = random * 1664525 + 1013904223;
    // Bursts of probable frames of every length between improbable ones.
    const double value = (step / 3) % 11 < (step / 33) % 12 ? 0.5 + (random >> 8) % 500 / 1000.0 : 0.1;
    ring.Insert(value);
    model.push_front(value);
    if (model.size() > kSize) model.pop_back();
    // Called after each insert, since it acts on the newest value and the burst just behind it.
    ring.RemoveTransient(kWidth, kThreshold);
    // Nothing is judged until the ring is full or holds nine values: the improbable newest one, up
    // to seven of a burst, and an improbable one before them.
    if ((model.size() == kSize || model.size() >= kWidth + 2) && model[0] < kThreshold) {
      model[0] = 0;
      // Searches from the oldest candidate down. An improbable value at age 8 leaves at most seven
      // between it and the newest, and all of them are zeroed along with it. A burst of eight
      // fills ages 1 to 8, so nothing is found and it stays.
      for (int age = kWidth + 1; age >= 1; --age) {
        if (age < std::ssize(model) && model[age] < kThreshold) {
          for (int zeroed = age; zeroed >= 1; --zeroed) model[zeroed] = 0;
          break;
        }
      }
    }
    const double sum = std::accumulate(model.begin(), model.end(), 0.0);
    ASSERT_NEAR(ring.Mean(), sum / static_cast<double>(model.size()), 1e-9) << step;
    // Goes one age past the capacity, which must be refused even when the ring is full.
    for (int age = 0; age <= kSize; ++age) {
      double held = -1;
      ASSERT_EQ(ring.Get(age, &held), age < std::ssize(model) ? 0 : -1) << step << ", age " << age;
      if (age < std::ssize(model)) {
        ASSERT_EQ(held, model[age]) << step << ", age " << age;
      }
    }
  }
}

TEST(ProbabilityRing, ZeroesShortBursts) {
  for (const int burst : {7, 8}) {
    ProbabilityRing ring(10);
    for (int i = 0; i < 15; ++i) ring.Insert(0.1);
    for (int i = 0; i < burst; ++i) ring.Insert(1);
    ring.Insert(0.1);
    ring.RemoveTransient(7, 0.2);
    // For seven, ages 0 to 8 become zero and one 0.1 is left: 0.1 / 10. For eight, only the newest
    // is zeroed: (8 + 0.1) / 10.
    EXPECT_NEAR(ring.Mean(), burst == 7 ? 0.01 : 0.81, 1e-12);
    double value = 0;
    EXPECT_EQ(ring.Get(10, &value), -1);
  }
}

/// Sum over the mixtures of exp(log weight - (x - mean)' C (x - mean) / 2), C the inverse covariance.
double MixtureLikelihood(const GaussianMixture& model, const std::array<double, 3>& x) {
  double likelihood = 0;
  for (size_t k = 0; k < model.log_weights.size(); ++k) {
    std::array<double, 3> d;
    for (int i = 0; i < 3; ++i) d[i] = x[i] - model.means[3 * k + i];
    double distance = 0;
    for (int i = 0; i < 3; ++i) {
      // The inverse covariances are stored as nine values per mixture, row by row, and the means
      // as three.
      for (int j = 0; j < 3; ++j) distance += d[i] * model.inverse_covariances[9 * k + 3 * i + j] * d[j];
    }
    likelihood += std::exp(model.log_weights[k] - distance / 2);
  }
  return likelihood;
}

TEST(PitchVoiceDetector, WeighsEachFrameByBothModelsAndAPriorFromTheLastFiveSeconds) {
  // Features of every kind: clear noise (a low or high peak, a weak pitch), clear voice (a strong pitch) and the open
  // cases between them, with incoming probabilities from the extra detector (0.5, 0.01) and others.
  Random random(5);
  PitchVoiceDetector detector;
  double prior = 0.3;
  std::deque<double> ring;  // The last 500 combined probabilities, newest first.
  // Keeps the prior away from 0 and 1, from which no evidence could move it.
  const auto limited = [](double p) { return std::clamp(p, 0.01, 0.99); };
  int voiced = 0, unvoiced = 0;
  for (int call = 0; call < 700; ++call) {
    SpeechFeatures features;
    features.frame_count = 1 + call % 4;
    std::array<double, SpeechFeatures::kMaxFrames> probabilities{}, model{};
    for (int frame = 0; frame < features.frame_count; ++frame) {
      // Long runs of speech-like and noise-like frames, so that the prior moves both ways.
      const bool speech_like = (call / 60) % 2 == 0;
      features.log_pitch_gain[frame] = speech_like ? -2.2 + 2 * random.Uniform() : -3 + 1.5 * random.Uniform();
      features.spectral_peak_hz[frame] = speech_like ? 150 + 1000 * random.Uniform() : 100 + 2500 * random.Uniform();
      features.pitch_hz[frame] = 80 + 300 * random.Uniform();
      const double incoming[] = {0.5, 0.01, random.Uniform()};
      // Refine works in place, so the model starts from its own copy of the same incoming values.
      probabilities[frame] = model[frame] = incoming[random.Next() % 3];
    }
    // And the edges between the clear cases and the open ones.
    constexpr std::array<std::array<double, 2>, 5> kEdges = {{{-1.5, 200}, {-1.5, 2000}, {-2, 500}, {-0.9, 500}}};
    const auto& [log_pitch_gain, peak_hz] = kEdges[call % 5];
    // These values sit exactly on the limits, which are strict, so all four must still be weighed
    // by the mixtures. The fifth entry is just filler and is skipped.
    if (call % 5 < 4) features.log_pitch_gain[0] = log_pitch_gain, features.spectral_peak_hz[0] = peak_hz;
    // And an open case with a pitch that neither model knows.
    if (call % 10 == 4) {
      features.log_pitch_gain[0] = -1.5, features.spectral_peak_hz[0] = 500, features.pitch_hz[0] = 1e5;
    }
    ASSERT_EQ(detector.Refine(features, probabilities.data()), 0);

    for (int frame = 0; frame < features.frame_count; ++frame) {
      const std::array<double, 3> x = {features.log_pitch_gain[frame], features.spectral_peak_hz[frame],
                                       features.pitch_hz[frame]};
      // Only the ratio of the two likelihoods counts. Far from both models both vanish, and the prior stands there,
      // where the plain formula gives 0 / 0.
      double v = MixtureLikelihood(kVoiceMixture, x), n = MixtureLikelihood(kNoiseMixture, x);
      if (x[1] < 200 || x[1] > 2000 || x[0] < -2) {
        // A clear case takes a lopsided ratio in place of the mixtures, which after limiting ends
        // at 0.01 here and at 0.99 for clear voice.
        v = 1e-12, n = 1;
      } else if (x[0] > -0.9) {
        v = 1, n = 1e-12;
      }
      const double p = limited(v == 0 && n == 0 ? prior : prior * v / ((1 - prior) * n + prior * v));
      const double q = model[frame];
      // Combines two independent opinions. An incoming 0.5 is neutral and yields p itself, while
      // 0.01 against 0.99 cancels out to 0.5.
      model[frame] = q * p / ((1 - q) * (1 - p) + q * p);
      ASSERT_NEAR(probabilities[frame], model[frame], 1e-9 * model[frame] + 1e-12) << call << ", frame " << frame;
      (model[frame] > 0.5 ? voiced : unvoiced) += 1;

      // The same burst rule as the probability ring's, with width 7 and threshold 0.2. It changes
      // the history but not the probabilities already handed back.
      ring.push_front(model[frame]);
      if (ring.size() > 500) ring.pop_back();
      if ((ring.size() == 500 || ring.size() >= 9) && ring[0] < 0.2) {
        ring[0] = 0;
        for (int age = 8; age >= 1; --age) {
          if (age < std::ssize(ring) && ring[age] < 0.2) {
            for (int zeroed = age; zeroed >= 1; --zeroed) ring[zeroed] = 0;
            break;
          }
        }
      }
      // Renewed after every frame, so later frames of the same call already use it.
      prior = limited(std::accumulate(ring.begin(), ring.end(), 0.0) / static_cast<double>(ring.size()));
    }
  }
  EXPECT_GT(voiced, 200);
  EXPECT_GT(unvoiced, 200);
}

TEST(RationalFilter, NormalisesAndCarriesItsStateThroughShortCalls) {
  const float numerator[] = {2, 0, 4};
  const float denominator[] = {2, -1};
  EXPECT_FALSE(RationalFilter::Create(numerator, 25, denominator, 1));
  // The denominator starts at the 0 in the middle, and a leading zero cannot be normalised.
  EXPECT_FALSE(RationalFilter::Create(numerator, 2, &numerator[1], 1));
  const auto filter = RationalFilter::Create(numerator, 2, denominator, 1);
  const int16_t input[] = {8, 0, 0, 0};
  float output[4];
  // Dividing by the leading 2 gives y[n] = x[n] + 2 x[n-2] + 0.5 y[n-1]: 8, then 4, then 16 + 2 =
  // 18, then 9. One sample per call shows that both histories survive between calls.
  for (int n = 0; n < 4; ++n) filter->Filter(&input[n], 1, &output[n]);
  EXPECT_THAT(output, testing::ElementsAre(8, 4, 18, 9));
}

/// A manager whose meter reports the level errors that the test hands it.
class AgcManager : public testing::Test {
 protected:
  // Replaces the loudness measurement with a single scripted error, which is handed out once; an
  // empty `next` stands for no measurement.
  struct ScriptedAgc : Agc {
    bool TakeLevelErrorDb(int* error_db) override {
      if (!next) return false;
      *error_db = *std::exchange(next, std::nullopt);
      return true;
    }
    /// What was measured before is gone.
    void ClearLoudness() override { next.reset(); }
    std::optional<int> next;
  };

  // The volume is set after Initialize and before the first chunk, because that chunk is where the
  // manager reads the starting level.
  void Start(int level) {
    ASSERT_EQ(manager_.Initialize(), 0);
    volume_.ApplyMicVolume(level);
    Run(1);
  }

  void Run(int chunks, int16_t sample = 0) {
    const Pcm samples(kChunk, sample);
    for (int i = 0; i < chunks; ++i) {
      manager_.CheckClipping(samples.data(), 1, kChunk);
      manager_.ProcessBand(samples.data(), kChunk, kRateHz);
    }
  }

  int VolumeAfterError(int error_db) {
    meter_->next = error_db;
    Run(1);
    return volume_.GetMicVolume();
  }

  const Module module_ = NewModule();
  GainControl& control_ = *module_->GetGainControl();
  GainControlForNewAgc volume_{control_};
  // Owned by the manager, which is declared last and so destroyed first, before the volume and
  // control it points to. This pointer just lets the tests script the meter.
  ScriptedAgc* const meter_ = new ScriptedAgc;
  AgcManagerDirect manager_{std::unique_ptr<Agc>(meter_), &control_, &volume_};
};

TEST_F(AgcManager, ClippingLowersTheVolumeAndItsCeilingEveryThreeSeconds) {
  Start(200);
  // The first clipped chunk lowers the volume to 185 and the ceiling to 240; the next 300 only
  // count up the pause. One more clipped chunk would lower them again.
  Run(301, INT16_MAX);
  EXPECT_EQ(volume_.GetMicVolume(), 185);
  EXPECT_EQ(manager_.ceiling(), 240);
  EXPECT_EQ(manager_.compression_ceiling_db(), 13);
  Run(2000, INT16_MIN);
  // Even a large positive error cannot lift the volume past the ceiling, which has come down to
  // its lowest value of 170.
  EXPECT_EQ(VolumeAfterError(40), 170);
  EXPECT_EQ(manager_.compression_ceiling_db(), 18);

  volume_.ApplyMicVolume(196);
  // 196 is 26 away from the 170 last set, more than the 25 put down to drift, so it is adopted and
  // the ceiling rises to meet it.
  EXPECT_EQ(VolumeAfterError(-20), 196) << "the user's choice stands";
  EXPECT_EQ(manager_.ceiling(), 196);
}

TEST_F(AgcManager, CompressionTakesSmallErrorsAndTheVolumeTheRest) {
  Start(128);
  // With 2 dB added the error is 12, all within reach of compression, so the volume stays. The
  // compression target goes 7, 9, 10, 11, 12.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(VolumeAfterError(10), 128);
  Run(20);
  // Compression moves 0.05 dB a chunk, and 24 chunks have passed: 7 + 1.2 makes 8 whole dB.
  EXPECT_EQ(control_.get_compression_gain_db(), 8);
  Run(100);
  EXPECT_EQ(control_.get_compression_gain_db(), 12);
  // 15 + 2 = 17 dB, of which compression takes 12. The other 5 take the volume from level 128 (31
  // dB) to 145, the first level with 36 dB.
  EXPECT_EQ(VolumeAfterError(15), 145);
  EXPECT_EQ(VolumeAfterError(-40), 96) << "15 dB at a time";
  for (int i = 0; i < 10; ++i) VolumeAfterError(-40);
  Run(300);
  EXPECT_EQ(volume_.GetMicVolume(), 12);
  EXPECT_EQ(control_.get_compression_gain_db(), 2);
  EXPECT_EQ(MicLevelForGainError(500, 12), 255);
}

TEST_F(AgcManager, RaisesALowVolumeButRespectsMutingAndZero) {
  Start(0);
  EXPECT_EQ(volume_.GetMicVolume(), 85);
  // A level of 5 is lifted to the minimum after unmuting, but a zero chosen during the call and an
  // out-of-range 256 are left alone. While muted, nothing moves.
  for (auto [level, expected] : {std::pair{5, 12}, {0, 0}, {256, 256}}) {
    manager_.SetMuted(true);
    volume_.ApplyMicVolume(level);
    EXPECT_EQ(VolumeAfterError(30), level);
    manager_.SetMuted(false);
    EXPECT_EQ(VolumeAfterError(level == 5 ? 0 : 30), expected);
  }
}

/// The manager's control loop written out plainly, against a device volume that the user may also move.
class ManagerModel {
 public:
  explicit ManagerModel(int volume) : volume(volume) {}

  void CheckClipping(const Pcm& samples) {
    if (muted_) return;
    // Clipping is not even looked at during the 300 chunks after a reduction.
    if (chunks_since_clipping_ < 300) {
      ++chunks_since_clipping_;
      return;
    }
    const auto clipped = std::ranges::count_if(samples, [](int16_t s) { return s == 32767 || s == -32768; });
    if (static_cast<double>(clipped) / samples.size() <= 0.1) return;
    LowerCeiling(std::max(170, ceiling - 15));
    if (level_ > 170) {
      ApplyMicLevel(std::max(170, level_ - 15));
      // Makes the next ProcessBand ignore its level error, which was measured at the old volume.
      cleared_ = true;
    }
    chunks_since_clipping_ = 0;
  }

  void ProcessBand(std::optional<int> error_db) {
    if (muted_) return;
    // The check comes first because it may change the level and void the error that would be acted
    // on next.
    if (std::exchange(check_volume_next_, false)) CheckVolume();
    // A new level makes what was measured before worthless.
    if (!std::exchange(cleared_, false) && error_db) AdjustFromLoudness(*error_db);
    StepCompression();
  }

  void SetMuted(bool muted) {
    if (muted == muted_) return;
    muted_ = muted;
    if (!muted) check_volume_next_ = true;
  }

  int volume;
  int ceiling = 255, compression_ceiling = 12, compression = 7;

 private:
  // The gain in dB at each volume level, from -56 at level 0 to 64 at level 255, with 0 dB at
  // levels 48 and 49.
  static int GainDb(int level) {
    constexpr int kGainDb[256] = {
        -56, -54, -52, -50, -48, -47, -45, -43, -42, -40, -38, -37, -35, -34, -33, -31, -30, -29, -27, -26, -25, -24,
        -23, -22, -20, -19, -18, -17, -16, -15, -14, -14, -13, -12, -11, -10, -9,  -8,  -8,  -7,  -6,  -5,  -5,  -4,
        -3,  -2,  -2,  -1,  0,   0,   1,   1,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,
        9,   10,  10,  11,  11,  12,  12,  13,  13,  13,  14,  14,  15,  15,  15,  16,  16,  17,  17,  17,  18,  18,
        18,  19,  19,  19,  20,  20,  21,  21,  21,  22,  22,  22,  23,  23,  23,  24,  24,  24,  24,  25,  25,  25,
        26,  26,  26,  27,  27,  27,  28,  28,  28,  28,  29,  29,  29,  30,  30,  30,  30,  31,  31,  31,  32,  32,
        32,  32,  33,  33,  33,  33,  34,  34,  34,  35,  35,  35,  35,  36,  36,  36,  36,  37,  37,  37,  38,  38,
        38,  38,  39,  39,  39,  39,  40,  40,  40,  40,  41,  41,  41,  41,  42,  42,  42,  42,  43,  43,  43,  44,
        44,  44,  44,  45,  45,  45,  45,  46,  46,  46,  46,  47,  47,  47,  47,  48,  48,  48,  48,  49,  49,  49,
        49,  50,  50,  50,  50,  51,  51,  51,  51,  52,  52,  52,  52,  53,  53,  53,  53,  54,  54,  54,  54,  55,
        55,  55,  55,  56,  56,  56,  56,  57,  57,  57,  57,  58,  58,  58,  58,  59,  59,  59,  59,  60,  60,  60,
        60,  61,  61,  61,  61,  62,  62,  62,  62,  63,  63,  63,  63,  64};
    return kGainDb[level];
  }

  // Walks to the nearest level whose gain differs by at least the error, stopping at 255 going up
  // and at 12 going down.
  static int LevelForGainError(int error_db, int level) {
    int next = level;
    if (error_db > 0) {
      while (next < 255 && GainDb(next) - GainDb(level) < error_db) ++next;
    } else if (error_db < 0) {
      while (next > 12 && GainDb(next) - GainDb(level) > error_db) --next;
    }
    return next;
  }

  void CheckVolume() {
    int v = volume;
    // A zero volume is taken as the user's wish except at the start, when it is raised to 85.
    if (v < 0 || v > 255 || (v == 0 && !starting_)) return;
    const int lowest = starting_ ? 85 : 12;
    if (v < lowest) volume = v = lowest;
    level_ = v;
    starting_ = false;
    cleared_ = true;
  }

  void ApplyMicLevel(int wanted) {
    const int v = volume;
    if (v <= 0 || v > 255) return;
    // A device volume more than 25 from the last level set means that the user moved it: it is
    // adopted and the wanted level is dropped. Smaller shifts are overwritten once a different
    // level is wanted.
    if (std::abs(v - level_) > 25) {
      level_ = v;
      if (v > ceiling) LowerCeiling(v);
      return;
    }
    wanted = std::min(wanted, ceiling);
    if (wanted != level_) volume = level_ = wanted;
  }

  void LowerCeiling(int new_ceiling) {
    ceiling = new_ceiling;
    // Compression makes up for lost volume, gaining up to 6 dB as the ceiling falls to 170. At
    // 240, 15 / 85 * 6 is 1.06, which rounds to 1 and gives 13.
    compression_ceiling = 12 + static_cast<int>(std::floor((255 - new_ceiling) / 85.0 * 6 + 0.5));
  }

  void AdjustFromLoudness(int error_db) {
    const int error = error_db + 2;
    const int raw = std::max(2, std::min(compression_ceiling, error));
    // Halving the distance in integers would stall one short of either end, since (12 - 11) / 2 is
    // 0, so the last dB is taken at once.
    if ((raw == compression_ceiling && target_ == compression_ceiling - 1) || (raw == 2 && target_ == 3)) {
      target_ = raw;
    } else {
      target_ += (raw - target_) / 2;
    }
    // What compression cannot take goes to the volume, at most 15 dB at a time.
    const int residual = std::clamp(error - raw, -15, 15);
    if (residual != 0) ApplyMicLevel(LevelForGainError(residual, level_));
  }

  void StepCompression() {
    if (compression == target_) return;
    accumulator_ += target_ > compression ? 0.05 : -0.05;
    const double nearest = std::floor(accumulator_ + 0.5);
    // Twenty steps of 0.05 do not add up to exactly 1, hence the tolerance. Setting the
    // accumulator to the whole number then stops rounding errors from building up.
    if (std::abs(accumulator_ - nearest) < 0.025 && nearest != compression) {
      compression = static_cast<int>(nearest);
      accumulator_ = nearest;
    }
  }

  // Starting at 300 lets the very first chunk react to clipping.
  int level_ = 0, target_ = 7, chunks_since_clipping_ = 300;
  double accumulator_ = 7;
  bool muted_ = false, check_volume_next_ = true, starting_ = true, cleared_ = false;
};

TEST_F(AgcManager, FollowsItsRulesThroughClippingErrorsMutingAndTheUser) {
  ASSERT_EQ(manager_.Initialize(), 0);
  volume_.ApplyMicVolume(120);
  ManagerModel model(120);
  uint32_t random = 7;
  const auto next = [&](uint32_t range) {
    random = random * 1664525 + 1013904223;
    return static_cast<int>((random >> 8) % range);
  };
  bool muted = false;
  for (int chunk = 0; chunk < 30000; ++chunk) {
    SCOPED_TRACE(testing::Message() << "chunk " << chunk);
    // Now and then the user moves the volume, anywhere (out of range too), or a little; a mute comes and goes.
    if (next(400) == 0) model.volume = next(2) ? next(262) : model.volume + next(61) - 30;
    if (next(700) == 0) muted = !muted;
    // Carries the user's move, made on the model's volume, over to the device before either side
    // processes the chunk.
    volume_.ApplyMicVolume(model.volume);
    manager_.SetMuted(muted);
    model.SetMuted(muted);
    // Clipping comes in bursts; level errors of either sign arrive now and then, and often along with clipping.
    const bool clipping = chunk % 3000 < 600 && next(4) == 0;
    const Pcm samples = clipping ? Square(400, kRateHz, 0.01, 40000) : Scale(Sine(300, kRateHz, 0.01), 0.3);
    std::optional<int> error_db;
    if (next(25) == 0 || (clipping && next(2) == 0)) error_db = next(81) - 40;
    // Also assigned when empty, so an error left untaken during a mute does not linger into a
    // later chunk.
    meter_->next = error_db;
    manager_.CheckClipping(samples.data(), 1, kChunk);
    manager_.ProcessBand(samples.data(), kChunk, kRateHz);
    model.CheckClipping(samples);
    model.ProcessBand(error_db);
    ASSERT_EQ(volume_.GetMicVolume(), model.volume);
    ASSERT_EQ(manager_.ceiling(), model.ceiling);
    ASSERT_EQ(manager_.compression_ceiling_db(), model.compression_ceiling);
    ASSERT_EQ(control_.get_compression_gain_db(), model.compression);
  }
}

TEST(NewAgcParts, RefuseWhatTheyCannotDo) {
  std::array<float, 25> numerator{}, denominator{};
  numerator[0] = denominator[0] = 1;
  // Order 24, or 25 coefficients, is the highest accepted, and a denominator of order 0 is
  // allowed.
  EXPECT_NE(RationalFilter::Create(numerator.data(), 24, denominator.data(), 0), nullptr);
  for (const auto& [numerator_order, denominator_order] : {std::pair{-1, 1}, {25, 1}, {2, 25}, {2, -1}}) {
    EXPECT_EQ(RationalFilter::Create(numerator.data(), numerator_order, denominator.data(), denominator_order), nullptr)
        << numerator_order << ", " << denominator_order;
  }
  EXPECT_EQ(RationalFilter::Create(nullptr, 2, denominator.data(), 1), nullptr);
  denominator[0] = 0;
  EXPECT_EQ(RationalFilter::Create(numerator.data(), 2, denominator.data(), 1), nullptr);
  denominator[0] = 1;
  const auto filter = RationalFilter::Create(numerator.data(), 2, denominator.data(), 1);
  const int16_t sample = 1;
  float output = 0;
  EXPECT_EQ(filter->Filter(nullptr, 1, &output), -1);
  EXPECT_EQ(filter->Filter(&sample, 1, nullptr), -1);

  const auto detector = ExtraVoiceDetector::Create();
  ASSERT_NE(detector, nullptr);
  std::array<double, 3> probabilities{};
  EXPECT_EQ(detector->TakeActivity(probabilities.data(), 3), -1) << "nothing buffered";
  const Pcm chunk = Speech(kRateHz, 0.01);
  EXPECT_EQ(detector->AddChunk(chunk.data(), kChunk - 1), -1);
  EXPECT_EQ(detector->AddChunk(nullptr, kChunk), -1);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(detector->AddChunk(chunk.data(), kChunk), 0);
  // The refusal must keep the two chunks, since the next call still gets them.
  EXPECT_EQ(detector->TakeActivity(probabilities.data(), 1), -1) << "no room for two chunks";
  EXPECT_GE(detector->TakeActivity(probabilities.data(), 2), 0);
  EXPECT_EQ(detector->TakeActivity(probabilities.data(), 3), -1) << "taken";
  // A fourth chunk starts the buffer over.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(detector->AddChunk(chunk.data(), kChunk), 0);
  // Room for one result is enough here, which shows that the first three chunks were discarded.
  EXPECT_GE(detector->TakeActivity(probabilities.data(), 1), 0);
  EXPECT_EQ(detector->set_mode(4), -1);
  EXPECT_EQ(detector->mode(), 3);

  Agc agc;
  for (const auto& [level_dbfs, result] : {std::pair{-100, -1}, {-99, 0}, {0, -1}, {-1, 0}, {1, -1}}) {
    EXPECT_EQ(agc.set_target_dbfs(level_dbfs), result) << level_dbfs;
  }
  // The last accepted target stays, although 1 was refused after it.
  EXPECT_EQ(agc.target_dbfs(), -1);
  // Other rates are taken down to 16 kHz, in whole blocks, and no more than one chunk at a time.
  const Pcm long_chunk = Speech(kRateHz, 0.04);
  for (const auto& [rate_hz, length, result] : {std::tuple{8000, 80, 0},
                                                {8000, 79, -1},
                                                {32000, 320, 0},
                                                {32000, 640, -1},
                                                {32001, 320, -1},
                                                {48000, 480, -1}}) {
    EXPECT_EQ(agc.Process(long_chunk.data(), length, rate_hz), result) << rate_hz << " Hz, " << length;
  }

  PitchVoiceDetector pitch;
  SpeechFeatures features;
  features.frame_count = 1;
  EXPECT_EQ(pitch.Refine(features, nullptr), -1);
  // The array has room for one frame too many, so it is the count that gets refused.
  features.frame_count = SpeechFeatures::kMaxFrames + 1;
  std::array<double, SpeechFeatures::kMaxFrames + 1> room{};
  EXPECT_EQ(pitch.Refine(features, room.data()), -1);
}

TEST(NewAgcMode, BringsAQuietTalkerUpWithoutAllocating) {
  struct NewAgcModule : AudioProcessingImpl {
    NewAgcModule() : AudioProcessingImpl(ProcessingOptions()) { EnterNewAgcMode(); }
  } module;
  ASSERT_EQ(module.InitializeAll(), kProcOk);
  GainControl& control = *module.GetGainControl();
  control.SetEnabled(true);
  control.set_capture_analog_level(100);
  const Pcm quiet = Scale(Speech(32000, 8), 0.1);

  module.set_output_muted(true);
  Process(module, quiet, 32000);
  // While the output is muted, even a quiet talker must not move the volume.
  EXPECT_EQ(control.capture_analog_level(), 100);

  module.set_output_muted(false);
  // Copied before the count is read and then moved into Process, so that the test's own copy does
  // not show up as an allocation.
  Pcm input = quiet;
  const size_t allocations = AllocationCount();
  const Pcm output = Process(module, std::move(input), 32000);
  EXPECT_EQ(AllocationCount(), allocations);
  // Both means must have helped: the volume rose from 100, and compression went beyond its
  // starting 7 dB.
  EXPECT_GT(control.capture_analog_level(), 150);
  EXPECT_GT(control.get_compression_gain_db(), 9);
  EXPECT_GT(GainDb(quiet, output), 6);
}

}  // namespace
}  // namespace vozerididozirar
