#pragma once

#include <span>

#include "processing/components.h"
#include "processing/echo/adaptive_filter.h"

namespace vozerididozirar::echo_canceller {

/// The exponent that deepens the suppression gains. It is chosen to bring the lowest recent gain down to a target.
class Overdrive {
 public:
  /// Returns the exponent for this block. `lowest_gain` is one from the lower end of the block's gains.
  float Update(float lowest_gain, float target_log_gain, float least, int rate_multiple);
  /// There is no sign of an echo path.
  void Relax(float least) { wanted_ = least; }

 private:
  float gain_minimum_ = 1;
  float local_minimum_ = 1;  // Creeps back up, so that a new minimum can be found.
  int blocks_to_change_ = 0;
  float wanted_ = 2;
  float smoothed_ = 2;
};

/// The non-linear stage. It tells echo from near speech by the coherences between the near end, the far end and the
/// filter's error, turns down the bins that still hold echo, and fills the gaps with comfort noise.
class ResidualSuppressor {
 public:
  struct Input {
    std::span<const TimeBuffer> near_bands;
    const TimeBuffer& error;
    const Spectrum& windowed_far;
    const PerBin& noise_power;
    EchoSuppressionLevel level;
    bool extended_filter;
  };

  ResidualSuppressor(const Kernels& kernels, int rate_multiple) : kernels_(kernels), rate_multiple_(rate_multiple) {}

  /// Writes the previous block of every band to `out`, and returns the spectrum that the lowest was made from.
  Spectrum EchoCanceller_SuppressResidual(const Input& in, AdaptiveFilter& filter, std::span<Block> out);

  /// Whether the last block was taken for echo.
  bool echo_present() const { return echo_present_; }

 private:
  struct Gains {
    PerBin bins;
    float reference;  ///< Higher gains are pulled towards it.
    float lowest;     ///< What the overdrive is set by.
  };

  /// The bins on which decisions rest: about 250 to 1750 Hz, where speech is strongest.
  std::span<const float> PreferredBand(const PerBin& bins) const;

  /// Also gives the spectrum to suppress: the error, or the near end while the filter makes things worse.
  Coherences MeasureCoherence(const Input& in, AdaptiveFilter& filter, Spectrum& residual);
  Gains ChooseGains(const Coherences& coherences, float least_overdrive);
  Gains EchoGains(const PerBin& near_error, const PerBin& far_incoherence) const;
  void Synthesise(Spectrum residual, Block& out);

  const Kernels& kernels_;
  const int rate_multiple_;

  SpectrumHistory far_history_;
  int blocks_since_search_ = 0;
  int echo_partition_ = 0;
  SmoothedSpectra smoothed_;
  bool diverged_ = false;

  float incoherence_minimum_ = 1;  // Below 1 for some seconds after the far end was last heard in the near end.
  bool near_talk_ = false;
  bool echo_present_ = false;
  Overdrive overdrive_;

  uint32_t seed_ = 777;
  Block overlap_{};
};

}  // namespace vozerididozirar::echo_canceller
