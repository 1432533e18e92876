#pragma once

#include <cstdint>
#include <memory>
#include <vector>

/// A slow model of the binary-spectrum delay estimator, one far end and one near end, step by step in plain integers.
namespace test::reference {

struct DelaySettings {
  int spectrum_size = 65;
  int history_size = 40;
  int max_lookahead = 0;
  bool robust = false;
  int allowed_offset = 0;
};

class DelayEstimator {
 public:
  explicit DelayEstimator(const DelaySettings& settings);
  ~DelayEstimator();

  /// A magnitude spectrum in Q`q`, or in floats: each side keeps to one of the two.
  void AddFar(const std::vector<uint16_t>& spectrum, int q);
  void AddFar(const std::vector<float>& spectrum);
  /// The estimate after this near block.
  int Process(const std::vector<uint16_t>& spectrum, int q);
  int Process(const std::vector<float>& spectrum);
  float Quality() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace test::reference
