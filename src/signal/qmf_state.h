#pragma once

#include <array>
#include <cstdint>

#include "signal/siglib_filter.h"

namespace vozerididozirar {

/// The memory of one signal's way into two bands, or out of them.
class QmfState {
 public:
  void Split(const int16_t* in, int length, int16_t* low_band, int16_t* high_band) {
    SigLib_QmfAnalysis(in, length, low_band, high_band, first_.data(), second_.data());
  }

  void Join(const int16_t* low_band, const int16_t* high_band, int band_length, int16_t* out) {
    SigLib_QmfSynthesis(low_band, high_band, band_length, out, first_.data(), second_.data());
  }

 private:
  std::array<int32_t, kQmfStateWords> first_{};
  std::array<int32_t, kQmfStateWords> second_{};
};

}  // namespace vozerididozirar
