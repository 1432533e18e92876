#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vozerididozirar {

/// The levels of 10 ms frames, each weighted by its probability of being speech.
class LevelHistogram {
 public:
  static constexpr int kBins = 77;

  /// With a window it holds only that many frames, and leaves out improbable ones and short bursts. 0 keeps all.
  explicit LevelHistogram(int window_frames = 0) : window_(window_frames) {}

  void Update(double rms, double probability);
  void Clear();

  /// The weighted mean level.
  double CurrentRms() const;
  /// How many frames' worth of speech it holds.
  double AudioContent() const;
  int update_count() const { return update_count_; }

 private:
  struct Entry {
    int bin = 0;
    int probability_q10 = 0;
  };

  Entry PassThroughWindow(Entry entry);
  void Withdraw(Entry& entry);

  int update_count_ = 0;
  int64_t content_q10_ = 0;
  std::array<int64_t, kBins> weights_q10_{};
  std::vector<Entry> window_;
  int position_ = 0;
  int probable_run_ = 0;
};

}  // namespace vozerididozirar
