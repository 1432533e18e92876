#include "nlsf_training.h"

#include <algorithm>
#include <cstdio>

#include "codec/speech/encoder/nlsf_quantizer.h"
#include "numerics.h"
#include "support/signals.h"

namespace speech_tables {
namespace {

using namespace varadid::speech;

constexpr size_t kMaxSamples = 80000;
constexpr size_t kGrowingSamples = 20000;
constexpr int kRoundsForNewStage = 6;
constexpr int kJointRounds = 24;
constexpr int kSurvivors = 4;  // As at the engine's default complexity.

struct Shape {
  const char* name;
  int order;
  SignalType type;
  Row stage_sizes;
};

const Shape kShapes[] = {
    {"Voiced16", 16, kVoiced, {128, 16, 8, 8, 8, 8, 8, 8, 8, 16}},
    {"Unvoiced16", 16, kUnvoiced, {32, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
    {"Voiced10", 10, kVoiced, {64, 16, 8, 8, 8, 16}},
    {"Unvoiced10", 10, kUnvoiced, {32, 8, 8, 8, 8, 8}},
};

struct Sample {
  Nlsfs target_q15;
  NlsfWeightsQ6 weights_q6;
  int32_t mu_q15;
  NlsfPath path;
};

class Trainer {
 public:
  Trainer(const Shape& shape, const TrainingSet& set) : shape_(shape) {
    for (const Observation& seen : set) {
      if (seen.geometry.lpcOrder != shape.order || seen.frame.signalType != shape.type) continue;
      // An error counts as many bits as the encoder would give to avoid it, so most frames of silence are left out.
      const int32_t mu_q15 = NlsfBitPriceQ15(shape.type, seen.activity_q8);
      if (random_.Between(1, mu_q15) > NlsfBitPriceQ15(shape.type, 255)) continue;
      const Nlsfs& target_q15 = seen.frame.nlsfTargetQ15;
      samples_.push_back({target_q15, SpeechEnc_NlsfWeights(target_q15, shape.order), mu_q15, {}});
    }
    for (size_t i = samples_.size(); i > 1; --i) std::swap(samples_[i - 1], samples_[random_.Next() % i]);
    samples_.resize(std::min(samples_.size(), kMaxSamples));
    FindSpacings();
  }

  void Train() {
    const auto few = std::span(samples_).first(std::min(samples_.size(), kGrowingSamples));
    for (const int size : shape_.stage_sizes) {
      AddStage(size, few);
      for (int round = 0; round < kRoundsForNewStage; ++round) Refine(few);
    }
    for (int round = 0; round < kJointRounds; ++round) Refine(samples_);
    Report();
  }

  /// The arrays of this codebook, named after its shape.
  std::string Arrays() const {
    const std::string name = std::string("k") + shape_.name;
    std::string text;
    std::vector<std::string> stages;
    std::vector<std::string> models;
    for (size_t s = 0; s < stages_.size(); ++s) {
      const Stage& stage = stages_[s];
      const auto part = [&](const char* kind) { return name + kind + std::to_string(s); };
      text += Define("constexpr int16_t " + part("Vectors") + "[]",
                     Braces(Row(stage.vectors.begin(), stage.vectors.end())));
      text += Define("constexpr int16_t " + part("Rates") + "[]", Braces(Bits(stage.cdf, 32)));
      text += Define("constexpr uint16_t " + part("Cdf") + "[]", Braces(stage.cdf));
      stages.push_back('{' + std::to_string(stage.size) + ", " + part("Vectors") + ", " + part("Rates") + '}');
      models.push_back('{' + part("Cdf") + ", " + std::to_string(MedianSymbol(stage.cdf)) + '}');
    }
    return text + Define("constexpr NlsfStage " + name + "Stages[]", Braces(stages)) +
           Define("constexpr SymbolModel " + name + "Models[]", Braces(models)) +
           Define("constexpr int32_t " + name + "Spacings[]", Braces(spacings_q15_));
  }

 private:
  struct Stage {
    int size;
    std::vector<int16_t> vectors;
    std::vector<int16_t> rates_q5;
    Row cdf;
  };

  /// Only one frame in a thousand has a narrower gap.
  void FindSpacings() {
    for (int i = 0; i <= shape_.order; ++i) {
      Row gaps;
      for (const Sample& sample : samples_) {
        gaps.push_back((i < shape_.order ? sample.target_q15[i] : kOneQ15) - (i > 0 ? sample.target_q15[i - 1] : 0));
      }
      std::ranges::sort(gaps);
      spacings_q15_.push_back(std::max(gaps[gaps.size() / 1000], 3));
    }
  }

  Nlsfs Error(const Sample& sample) const {
    Nlsfs error = sample.target_q15;
    for (size_t s = 0; s < stages_.size(); ++s) {
      for (int i = 0; i < shape_.order; ++i) error[i] -= stages_[s].vectors[sample.path[s] * shape_.order + i];
    }
    return error;
  }

  /// Starts from the errors of random samples; those of a later stage are shrunk, as its centroids will be.
  void AddStage(int size, std::span<const Sample> samples) {
    Stage stage = {size, {}, {}, {}};
    for (int n = 0; n < size; ++n) {
      const Nlsfs error = Error(samples[random_.Next() % samples.size()]);
      for (int i = 0; i < shape_.order; ++i) stage.vectors.push_back(Wrap16(stages_.empty() ? error[i] : error[i] / 3));
    }
    SetFrequencies(stage, Vector(size, 1));
    stages_.push_back(stage);
  }

  static void SetFrequencies(Stage& stage, const Vector& counts) {
    stage.cdf = MakeCdf(counts);
    const Row rates_q5 = Bits(stage.cdf, 32);
    stage.rates_q5.assign(rates_q5.begin(), rates_q5.end());
  }

  void Refine(std::span<Sample> samples) {
    std::vector<NlsfStage> stages;
    for (const Stage& stage : stages_) stages.push_back({stage.size, stage.vectors.data(), stage.rates_q5.data()});
    const NlsfCodebook codebook = {shape_.order, stages, {}, spacings_q15_.data()};

    std::vector<Nlsfs> errors;
    for (Sample& sample : samples) {
      const NlsfSearch search = {sample.weights_q6, sample.mu_q15, kSurvivors, nullptr, 0};
      sample.path = SpeechEnc_NlsfTreeSearch(codebook, sample.target_q15, search);
      errors.push_back(Error(sample));
    }
    for (size_t s = 0; s < stages_.size(); ++s) MoveToCentroids(s, samples, errors);
  }

  /// Moves each vector of a stage by the weighted mean of the final errors of the samples that use it.
  void MoveToCentroids(size_t s, std::span<const Sample> samples, std::span<Nlsfs> errors) {
    Stage& stage = stages_[s];
    Vector counts(stage.size, 1);
    Vector sums(stage.vectors.size());
    Vector weights(stage.vectors.size(), 1);
    for (size_t n = 0; n < samples.size(); ++n) {
      const int first = samples[n].path[s] * shape_.order;
      ++counts[samples[n].path[s]];
      for (int i = 0; i < shape_.order; ++i) {
        sums[first + i] += static_cast<double>(samples[n].weights_q6[i]) * errors[n][i];
        weights[first + i] += samples[n].weights_q6[i];
      }
    }
    for (size_t i = 0; i < sums.size(); ++i) sums[i] /= weights[i];
    const Row moves = ToFixedPoint(sums, 1);

    for (size_t i = 0; i < moves.size(); ++i) stage.vectors[i] = sat16(stage.vectors[i] + moves[i]);
    for (size_t n = 0; n < samples.size(); ++n) {
      for (int i = 0; i < shape_.order; ++i) errors[n][i] -= moves[samples[n].path[s] * shape_.order + i];
    }
    SetFrequencies(stage, counts);
  }

  void Report() const {
    double error = 0;
    double bits = 0;
    for (const Sample& sample : samples_) {
      const Nlsfs errors = Error(sample);
      for (int i = 0; i < shape_.order; ++i) error += 0x1p-16 * sample.weights_q6[i] * errors[i] * errors[i];
      for (size_t s = 0; s < stages_.size(); ++s) bits += stages_[s].rates_q5[sample.path[s]] / 32.0;
    }
    const auto count = static_cast<double>(samples_.size());
    std::printf("NLSF %s: %.0f frames, %.1f bits, weighted error %.0f\n", shape_.name, count, bits / count,
                error / count);
  }

  const Shape& shape_;
  test::Random random_;
  std::vector<Sample> samples_;
  std::vector<Stage> stages_;
  Row spacings_q15_;
};

}  // namespace

std::string TrainNlsfCodebooks(const TrainingSet& set) {
  std::string arrays[std::size(kShapes)];
  InParallel(std::size(kShapes), [&](int i) {
    Trainer trainer(kShapes[i], set);
    trainer.Train();
    arrays[i] = trainer.Arrays();
  });

  std::string text = "namespace {\n\n";
  std::vector<std::string> codebooks[2] = {{"", ""}, {"", ""}};
  for (size_t i = 0; i < std::size(kShapes); ++i) {
    const Shape& shape = kShapes[i];
    const std::string name = std::string(", k") + shape.name;
    text += arrays[i];
    codebooks[shape.order == kMaxLpcOrder][shape.type] =
        '{' + std::to_string(shape.order) + name + "Stages" + name + "Models" + name + "Spacings}";
  }
  const std::vector<std::string> by_order = {Braces(codebooks[0]), Braces(codebooks[1])};
  return text + "}  // namespace\n\n" + Define("constinit const NlsfCodebook kNlsfCodebooks[2][2]", Braces(by_order));
}

}  // namespace speech_tables
