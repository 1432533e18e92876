#pragma once

#include <array>
#include <cstdint>

#include "processing/noise/spectrum.h"
#include "signal/siglib_fft.h"

namespace vozerididozirar::fixed_ns {

/// The factor in Q13 that lowers a frame of a pause further, given the frame's energy gain in Q8 (0 to 256).
int32_t PauseCorrectionQ13(int energy_gain, const Policy& policy);

/// The last transform length's worth of a signal, advanced a block at a time.
class SlidingFrame {
 public:
  /// Drops the oldest block and appends `block`, or silence for null.
  void Advance(FrameSizes sizes, const int16_t* block);

  int16_t* data() { return samples_.data(); }

 private:
  std::array<int16_t, kMaxFftLength> samples_{};
};

/// Takes the lowest band to the frequency domain and back, by windowed overlap-add.
class FilterBank {
 public:
  FilterBank(FrameSizes sizes, ScopedRealFftPlan plan);

  /// Takes in a block. False when the whole frame is silent: there is no spectrum then, and nothing to synthesise.
  bool Analyse(const int16_t* block, Spectrum& spectrum);

  /// Filters the frame last analysed and adds it to the output.
  void Synthesise(const PerBin<uint16_t>& gains_q14, const Policy& policy, bool correct_energy,
                  int32_t non_speech_prior_q14);

  /// Hands out the block that is complete.
  void ReadBlock(int16_t* block);

 private:
  using Frame = std::array<int16_t, kMaxFftLength>;
  using Bins = std::array<int16_t, 2 * kMaxBins>;  // Real and imaginary parts in turn.

  void FixedNs_WindowInput(const int16_t* block, Frame& frame);
  void FixedNs_ShiftUpForFft(Frame& frame) const;
  void MeasureMagnitudes(Spectrum& spectrum) const;
  void FixedNs_FilterSpectrum(const PerBin<uint16_t>& gains_q14);
  void FixedNs_ScaleBackTime(Frame& frame, int fft_shift) const;
  int32_t EnergyCorrectionQ13(const Frame& output, const Policy& policy, int32_t non_speech_prior_q14) const;
  void FixedNs_OverlapAdd(const Frame& frame, int32_t gain_q13);

  const FrameSizes sizes_;
  const int16_t* const window_q14_;
  ScopedRealFftPlan plan_;
  SlidingFrame input_;
  SlidingFrame output_;

  // Of the frame last analysed.
  Bins bins_{};
  int norm_ = 0;
  int32_t input_energy_ = 0;
  int input_energy_shift_ = 0;
};

}  // namespace vozerididozirar::fixed_ns
