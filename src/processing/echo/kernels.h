#pragma once

#include <cstdint>

#include "processing/echo/spectrum.h"

namespace vozerididozirar::echo_canceller {

/// How fast the filter learns, and the normalised error beyond which it takes no bigger steps (that is double talk).
struct Adaptation {
  float step_size;
  float error_threshold;
};

/// The weights of the past and of the present block in a running average.
struct Smoothing {
  float past;
  float present;
};

/// The running spectra from which coherences are taken.
struct SmoothedSpectra {
  PerBin near_power = EveryBin(1);
  PerBin error_power = EveryBin(0);
  PerBin far_power = EveryBin(1);
  Spectrum near_error;
  Spectrum near_far;
};

struct Coherences {
  PerBin near_error;  ///< Close to 1 where the filter removed nothing.
  PerBin near_far;    ///< Close to 1 where the near end is all echo; never above.
  float near_energy;
  float error_energy;
};

/// The loops that take most of the canceller's time.
struct Kernels {
  /// The echo that the filter predicts.
  Spectrum (*EchoCanceller_ApplyFilter)(const SpectrumHistory& far_end, const Filter& filter);

  /// Turns the error into the filter's next step.
  void (*EchoCanceller_NormalizeError)(const PerBin& far_power, Adaptation adaptation, Spectrum& error);

  void (*EchoCanceller_AdaptFilter)(const SpectrumHistory& far_end, const Spectrum& step, Filter& filter);

  /// Where the echo path peaks.
  int (*StrongestPartition)(const Filter& filter);

  /// Takes the windowed spectra of one block into `smoothed`.
  Coherences (*EchoCanceller_Coherence)(const Spectrum& near_end, const Spectrum& error, const Spectrum& far_end,
                                        Smoothing smoothing, SmoothedSpectra& smoothed);

  /// Pulls gains down towards `reference`, raises them to the overdrive, and applies them. Conjugates `spectrum`.
  void (*EchoCanceller_ShapeSuppression)(float reference, float overdrive, PerBin& gains, Spectrum& spectrum);

  /// Puts back as much background noise as the gains took out. `high_band`, unless null, gets noise for the next band.
  void (*EchoCanceller_AddComfortNoise)(const PerBin& noise_power, const PerBin& gains, uint32_t& seed,
                                        Spectrum& spectrum, Spectrum* high_band);
};

/// The SSE2 set where CpuFeatureProbe reports it, else the portable one. Both last as long as the process.
const Kernels& SelectKernels();

}  // namespace vozerididozirar::echo_canceller
