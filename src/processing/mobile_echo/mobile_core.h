#pragma once

#include "processing/mobile_echo/mobile_echo.h"
#include "processing/mobile_echo/suppressor.h"
#include "signal/delay_estimator.h"

namespace vozerididozirar {

/// Cuts frames into blocks, finds the far-end block that belongs to each near-end one, and suppresses its echo.
class MobileEchoCore {
 public:
  static constexpr int kFarSamples = 256;
  static constexpr int kHistoryBlocks = 100;

  /// False if there was no memory for a part.
  bool valid() const;
  bool Reset(int rate_multiple);
  void Configure(MobileEchoConfig config);
  void SetControl(int fixed_delay_blocks, bool non_linear);
  mobile_echo::EchoPath& echo_path() { return state_.path; }

  /// Takes and gives 80 samples. `clean` may be null. False when the delay estimator refuses its input.
  bool ProcessFrame(const int16_t* far_end, int known_delay, const int16_t* noisy, const int16_t* clean, int16_t* out);

 private:
  struct Input {
    void Reset();
    /// Moves on by one block.
    mobile_echo::Magnitudes Analyse(mobile_echo::Spectrum& spectrum);

    echo_framing::FramingQueue<int16_t> queue;
    mobile_echo::TimeBuffer samples{};
  };

  void QueueDelayedFarEnd(const int16_t* far_end, int known_delay);
  bool ProcessBlock(bool has_clean);
  const mobile_echo::Magnitudes* AlignFarEnd(const mobile_echo::Magnitudes& far_end,
                                             const mobile_echo::Magnitudes& near_end);

  Input far_;
  Input noisy_;
  Input clean_;
  echo_framing::FramingQueue<int16_t> out_;
  ScopedDelayEstimatorFar far_estimator_{DelayEstimator_CreateFar(mobile_echo::kBins, kHistoryBlocks)};
  ScopedDelayEstimator estimator_{DelayEstimator_Create(far_estimator_.get(), 0)};

  struct State {
    bool wide_band = false;
    bool adds_comfort_noise = true;
    int fixed_delay_blocks = -1;
    std::array<int16_t, kFarSamples> far_samples{};
    uint32_t far_position = 0;
    std::array<mobile_echo::Magnitudes, kHistoryBlocks> far_history{};
    int history_position = 0;
    mobile_echo::EchoPath path;
    mobile_echo::Suppressor suppressor;
    mobile_echo::ComfortNoise comfort_noise;
    std::array<int16_t, mobile_echo::kBlockLength> overlap{};
  } state_;
};

}  // namespace vozerididozirar
