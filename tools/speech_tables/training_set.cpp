#include "training_set.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <utility>

#include "codec/speech/encoder/control.h"
#include "codec/speech/encoder/frame_encoder.h"
#include "codec/speech/encoder/rate_selection.h"
#include "support/files.h"
#include "support/measures.h"
#include "support/signals.h"

namespace speech_tables {
namespace {

using namespace varadid::speech;
using test::Pcm;
using test::PcmView;
using test::Random;

constexpr int kRecordingRateHz = 16000;
constexpr int kExcerpts = 3000;
constexpr int kExcerptSamples = 3 * kRecordingRateHz;
constexpr int kThreads = 3;

double Uniform(Random& random, double low, double high) { return std::lerp(low, high, random.Uniform()); }
bool Chance(Random& random, double probability) { return random.Uniform() < probability; }
double FromDb(double db) { return std::pow(10, db / 20); }

/// A few random echoes and a tilt, as another microphone would give.
Pcm Colour(PcmView signal, Random& random) {
  std::vector<double> response = {1, Uniform(random, -0.7, 0.6)};
  for (int i = 2; i < 10; ++i) response.push_back(0.4 * random.Gaussian() / i);
  return test::Convolve(signal, response);
}

Pcm LimitBand(PcmView signal, int rate_hz, int band_rate_hz) {
  return test::Resample(test::Resample(signal, rate_hz, band_rate_hz), band_rate_hz, rate_hz);
}

/// The recordings end at 8 kHz, so what lies above is imitated: hiss that follows the level of their top octave.
Pcm AddHighBand(PcmView signal, Random& random) {
  const double gain = FromDb(Uniform(random, -25, -5));
  Pcm hiss(signal.size());
  double level = 0;
  double previous_noise = 0;
  for (size_t i = 2; i < signal.size(); ++i) {
    level += 0.02 * (std::abs(signal[i] - 2 * signal[i - 1] + signal[i - 2]) - level);
    const double noise = random.Gaussian();
    hiss[i] = test::ToSample(gain * level * (noise - std::exchange(previous_noise, noise)));
  }
  return test::Add(signal, hiss);
}

/// From white to rumbling.
Pcm Noise(size_t samples, double rms, Random& random) {
  const double pole = 1 - FromDb(Uniform(random, -30, 0));
  Pcm noise(samples);
  double value = 0;
  for (int16_t& sample : noise) {
    value = pole * value + std::sqrt(1 - pole * pole) * random.Gaussian();
    sample = test::ToSample(rms * value);
  }
  return noise;
}

Pcm MakeExcerpt(PcmView recording, int rate_hz, Random& random) {
  const PcmView clean = recording.subspan(random.Next() % (recording.size() - kExcerptSamples), kExcerptSamples);
  // Playing faster or slower moves the pitch and the formants: a smaller or a larger talker.
  Pcm signal = test::Resample(test::Scale(clean, 0.4), 1000 * random.Between(13, 20), rate_hz);
  if (rate_hz > kRecordingRateHz && Chance(random, 0.7)) signal = AddHighBand(signal, random);
  if (Chance(random, 0.7)) signal = Colour(signal, random);
  if (Chance(random, 0.25)) signal = test::Convolve(signal, test::RoomResponse(rate_hz, 10, 0.8, random.Next()));

  const double rms = 32768 * FromDb(Uniform(random, -42, -16));
  signal = test::Add(test::WithRms(signal, rms), Noise(signal.size(), rms * FromDb(Uniform(random, -60, -12)), random));
  // Telephone lines, converters and other codecs take off the top of the band, noise and all.
  return Chance(random, 0.35) ? LimitBand(signal, rate_hz, rate_hz / 20 * random.Between(10, 19)) : signal;
}

/// Weighted towards the engine's own settings: 16 kHz, 20 ms, about 18 kbit/s.
TrainingSet EncodeExcerpt(PcmView recording, Random& random) {
  constexpr int kRatesKhz[] = {8, 8, 12, 16, 16, 16, 16, 16, 24, 24};
  const int rate_khz = kRatesKhz[random.Next() % std::size(kRatesKhz)];
  const Pcm signal = MakeExcerpt(recording, rate_khz * 1000, random);
  const auto& rates = ProfileOf(rate_khz).snrCurveRates;
  const int bit_rate =
      Chance(random, 0.7) ? random.Between(rates[2], rates[5]) : random.Between(rates[1], 2 * rates[6]);
  const int packet_ms = Chance(random, 0.8) ? kFrameMs : 3 * kFrameMs;
  const int complexity = Chance(random, 0.6) ? 1 : random.Between(0, 2);

  SpeechEncState state;
  SpeechEnc_InitState(state);
  state.apiSampleRate = rate_khz * 1000;
  state.maxInternalRateKhz = rate_khz;
  SpeechEnc_Control(state, packet_ms, rates.back(), 0, 0,
                    complexity);  // Enough for any internal rate, which then stays.
  state.controlledSinceLastPayload = false;
  SpeechEnc_Control(state, packet_ms, bit_rate, 0, 0, complexity);

  TrainingSet observed(signal.size() / state.frameLength);
  for (size_t i = 0; i < observed.size(); ++i) {
    Observation& observation = observed[i];
    observation.geometry = state;
    observation.conditional = state.framesInPayload > 0;
    std::array<uint8_t, varadid::kSpeechMaxPayloadBytes> packet;
    int bytes = 0;
    SpeechEnc_EncodeFrame(state, &signal[i * state.frameLength], observation.frame, packet, bytes);
    observation.activity_q8 = state.speechActivityQ8;
    observation.mu_ltp_q8 = state.muLtpQ8;
  }
  return observed;
}

Observation InventFrame(Random& random) {
  Observation invented{};
  invented.geometry.SetGeometry(Chance(random, 0.5) ? 8 : 16);
  invented.activity_q8 = 255;
  invented.mu_ltp_q8 = 5;
  SpeechEncFrame& frame = invented.frame;
  frame.signalType = Chance(random, 0.5) ? kVoiced : kUnvoiced;

  const int order = invented.geometry.lpcOrder;
  for (int i = 0; i < order; ++i) {
    frame.nlsfTargetQ15[i] = static_cast<int32_t>((i + Uniform(random, 0.1, 1.4)) * kOneQ15 / (order + 1));
  }
  std::sort(frame.nlsfTargetQ15.begin(), frame.nlsfTargetQ15.begin() + order);

  const double pitch_gain = Uniform(random, 0.2, 1);
  for (int k = 0; k < kSubframes; ++k) {
    const double fraction = Uniform(random, -0.7, 0.7);
    for (int i = 0; i < kLtpTaps; ++i) {
      const double tap = pitch_gain * std::max(1 - std::abs(i - kLtpHalfSpan - fraction), 0.0);
      frame.ltpTargetQ14[k][i] = test::ToSample(kOneQ14 * tap);
      frame.ltpWeightsQ18[k][i][i] = static_cast<int32_t>((1 << 18) / (1.1 - pitch_gain));
    }
  }
  return invented;
}

}  // namespace

TrainingSet ObserveEncoder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths(std::filesystem::directory_iterator(folder), {});
  std::ranges::sort(paths);
  std::vector<Pcm> recordings;
  for (const auto& path : paths) recordings.push_back(test::ToPcm(test::ReadFile(path.string())));
  std::erase_if(recordings, [](const Pcm& recording) { return recording.size() <= kExcerptSamples; });
  if (recordings.empty()) throw std::runtime_error("no recordings in " + folder.string());

  std::vector<TrainingSet> excerpts(kExcerpts);
  InParallel(kExcerpts, [&](int i) {
    Random random(i + 1);
    excerpts[i] = EncodeExcerpt(recordings[i % recordings.size()], random);
  });
  size_t frames = 0;
  for (const TrainingSet& excerpt : excerpts) frames += excerpt.size();
  TrainingSet all;
  all.reserve(frames);
  for (TrainingSet& excerpt : excerpts) std::ranges::copy(std::exchange(excerpt, {}), std::back_inserter(all));
  return all;
}

TrainingSet InventTargets() {
  Random random;
  TrainingSet invented(20000);
  std::ranges::generate(invented, [&] { return InventFrame(random); });
  return invented;
}

void InParallel(int count, const std::function<void(int)>& job) {
  std::atomic<int> next = 0;
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int index = next++; index < count; index = next++) job(index);
    });
  }
}

}  // namespace speech_tables
