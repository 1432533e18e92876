#pragma once

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace vozerididozirar {

struct MicrophonePosition {
  float x = 0;
  float y = 0;
  float z = 0;
};

/// Read once, when the module is created. The capture then needs one input channel per microphone and a mono output.
struct BeamformingOption {
  bool enabled = false;
  std::vector<MicrophonePosition> positions;
};

struct TransientSuppressionOption {
  bool enabled = false;
};

/// Asks the echo canceller for its extended filter.
struct EchoOptionA {
  bool enabled = false;
};

/// Lets the echo canceller trust the delay that the caller reports.
struct EchoOptionB {
  bool enabled = true;
};

/// At most one option of each type. A lookup of an absent type gives that type's default.
class ProcessingOptions {
 public:
  template <typename Option>
  void Set(Option option) {
    std::get<std::optional<Option>>(options_) = std::move(option);
  }

  const BeamformingOption& GetBeamformingOption() const { return Get<BeamformingOption>(); }
  const TransientSuppressionOption& GetTransientSuppressionOption() const { return Get<TransientSuppressionOption>(); }
  const EchoOptionA& GetEchoOptionA() const { return Get<EchoOptionA>(); }
  const EchoOptionB& GetEchoOptionB() const { return Get<EchoOptionB>(); }

 private:
  template <typename Option>
  const Option& Get() const {
    static const Option kDefault;
    const auto& stored = std::get<std::optional<Option>>(options_);
    return stored ? *stored : kDefault;
  }

  std::tuple<std::optional<BeamformingOption>, std::optional<TransientSuppressionOption>, std::optional<EchoOptionA>,
             std::optional<EchoOptionB>>
      options_;
};

}  // namespace vozerididozirar
