// Fits the pitch voice detector's two mixture models to the features of real speech and of made-up noises. Everything
// is seeded. scripts/fit-voice-models fetches the speech and runs this.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <set>
#include <sstream>
#include <utility>

#include "mixture_fit.h"
#include "processing/agc/voice_detectors.h"
#include "support/files.h"
#include "support/measures.h"

namespace voice_models {
namespace {

using test::Pcm;
using test::PcmView;
using test::Random;
using vozerididozirar::PitchVoiceDetector;
using vozerididozirar::SpeechFeatureExtractor;

constexpr int kRateHz = SpeechFeatureExtractor::kRateHz;
constexpr int kExcerpts = 600;
constexpr int kExcerptSamples = 3 * kRateHz;

/// The frames of one class. Only those that the detector would ask the models about are kept.
struct Frames {
  void Observe(PcmView signal, double least_rms) {
    constexpr int kChunk = SpeechFeatureExtractor::kChunkSamples;
    SpeechFeatureExtractor extractor;
    vozerididozirar::SpeechFeatures features;
    for (size_t start = 0; start + kChunk <= signal.size(); start += kChunk) {
      extractor.Extract(&signal[start], kChunk, &features);
      for (int i = 0; i < features.frame_count && !features.silence; ++i) {
        if (features.rms[i] < least_rms) continue;
        ++seen;
        const Point point = {features.log_pitch_gain[i], features.spectral_peak_hz[i], features.pitch_hz[i]};
        if (PitchVoiceDetector::Prejudge(point[0], point[1]) == PitchVoiceDetector::Verdict::kOpen)
          open.push_back(point);
      }
    }
  }

  std::vector<Point> open;
  int seen = 0;
};

/// Hiss, rumble or the drone of a fan: white noise through a random tilt and a random broad resonance.
Pcm MakeNoise(double rms, Random& random) {
  const double tilt = 1 - std::pow(0.02, random.Uniform());
  const double radius = 0.9 * random.Uniform();
  const double angle = std::numbers::pi * std::pow(0.02, random.Uniform());
  std::vector<double> noise(kExcerptSamples);
  double tilted = 0;
  double energy = 0;
  for (size_t i = 2; i < noise.size(); ++i) {
    tilted = tilt * tilted + random.Gaussian();
    noise[i] = tilted + radius * (2 * std::cos(angle) * noise[i - 1] - radius * noise[i - 2]);
    energy += noise[i] * noise[i];
  }
  Pcm samples;
  for (const double value : noise) samples.push_back(test::ToSample(value * rms / std::sqrt(energy / kExcerptSamples)));
  return samples;
}

/// Excerpts of each talker in turn, varied in pitch and in noise. Their loud frames are taken to be the voiced ones.
Frames ObserveSpeech(const std::vector<Pcm>& talkers, Random& random) {
  constexpr double kRms = 2000;
  Frames frames;
  for (int i = 0; i < kExcerpts; ++i) {
    const PcmView talker = talkers[i % talkers.size()];
    const PcmView excerpt = talker.subspan(random.Next() % (talker.size() - kExcerptSamples), kExcerptSamples);
    const Pcm speech = test::WithRms(test::Resample(excerpt, kRateHz, 1000 * random.Between(13, 20)), kRms);
    const double snr_db = random.Between(15, 45);
    frames.Observe(test::Add(speech, MakeNoise(kRms * std::pow(10, -snr_db / 20), random)), kRms / 2);
  }
  return frames;
}

Frames ObserveNoise(Random& random) {
  Frames frames;
  for (int i = 0; i < kExcerpts; ++i) frames.Observe(MakeNoise(random.Between(30, 3000), random), 0);
  return frames;
}

/// The values that each model starts with whatever the recordings say. The first three log weights and the first mean
/// belong to the detector's definition, not to the fit: the fit supplies only the rest of each model.
struct FixedStart {
  std::array<double, 3> log_weights;
  Point mean;
};
constexpr FixedStart kVoiceStart = {{-13.979, -11.9528, -13.2396}, {-2.1502, 497.0791, 477.0781}};
constexpr FixedStart kNoiseStart = {{-10.9423, -11.0848, -13.6768}, {-2.0139, 169.7022, 74.1716}};

/// Six significant digits are plenty for a fitted value.
double Rounded(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return std::strtod(text, nullptr);
}

/// Each value with the fewest digits, six at least, that give it back exactly.
std::string DefineTable(const std::string& name, const std::vector<double>& values) {
  std::ostringstream text;
  text << "constexpr double " << name << "[] = {";
  for (const double value : values) {
    int digits = 6;
    char written[32];
    do std::snprintf(written, sizeof written, "%.*g", digits++, value);
    while (std::strtod(written, nullptr) != value && digits <= 17);
    text << written << ", ";
  }
  text << "};\n";
  return text.str();
}

std::string FitAndDefine(const std::string& name, const FixedStart& start, const Frames& frames, Random& random) {
  std::printf("%s: %zu of %d frames are left to the model\n", name.c_str(), frames.open.size(), frames.seen);
  MixtureTables tables = FitMixture(frames.open, static_cast<double>(frames.open.size()) / frames.seen, random);
  for (auto* table : {&tables.log_weights, &tables.means, &tables.inverse_covariances})
    for (double& value : *table) value = Rounded(value);
  std::copy(start.log_weights.begin(), start.log_weights.end(), tables.log_weights.begin());
  std::copy(start.mean.begin(), start.mean.end(), tables.means.begin());
  return DefineTable(name + "LogWeights", tables.log_weights) + DefineTable(name + "Means", tables.means) +
         DefineTable(name + "InverseCovariances", tables.inverse_covariances) + "const GaussianMixture " + name +
         "Mixture = {" + name + "LogWeights, " + name + "Means, " + name + "InverseCovariances, 3};\n\n";
}

std::string MakeSource(const std::vector<Pcm>& talkers) {
  Random random;
  std::string source =
      "// Written by tools/voice_models. Do not edit: run scripts/fit-voice-models.\n\n"
      "#include \"processing/agc/gaussian_mixture.h\"\n\nnamespace vozerididozirar {\n\n";
  source += FitAndDefine("kVoice", kVoiceStart, ObserveSpeech(talkers, random), random);
  source += FitAndDefine("kNoise", kNoiseStart, ObserveNoise(random), random);
  return source + "}  // namespace vozerididozirar\n";
}

/// In the order of their names; files too short for an excerpt are left out.
std::vector<Pcm> ReadTalkers(const std::filesystem::path& folder) {
  std::error_code missing;
  std::vector<Pcm> talkers;
  for (const auto& path : std::set<std::filesystem::path>(std::filesystem::directory_iterator(folder, missing), {})) {
    Pcm samples = test::ToPcm(test::ReadFile(path.string()));
    if (samples.size() > kExcerptSamples) talkers.push_back(std::move(samples));
  }
  return talkers;
}

}  // namespace
}  // namespace voice_models

int main(int argc, char** argv) {
  const auto talkers = voice_models::ReadTalkers(argc == 3 ? argv[1] : "");
  if (talkers.empty()) {
    std::fputs("usage: voice_models RECORDINGS OUTPUT_FILE   RECORDINGS holds a raw 16 kHz file per talker\n", stderr);
    return 2;
  }
  test::WriteFile(argv[2], voice_models::MakeSource(talkers));
  return 0;
}
