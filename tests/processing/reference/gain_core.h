#pragma once

#include <cstdint>
#include <vector>

namespace reference {

/// A slow, literal model of the legacy gain control core of one channel: the microphone level adaptation (analog, or
/// emulated in digital mode), the digital compressor with its gain table, and the level detectors.
///
/// It trusts these routines of the code under test: `SigLib_DivI32ByI16`, `SigLib_DivI32ByI16ToI16` and `SigLib_Sqrt`
/// (the divisions and the square root), `SigLib_DownsampleBy2` (the 2:1 all-pass down-sampler) and
/// `SigLib_ScaledDotProduct` (the energies of the analysis).
class GainCore {
 public:
  /// `mode` 1 analog, 2 digital with the emulated microphone, 3 fixed digital gain.
  GainCore(int32_t min_level, int32_t max_level, int mode, int32_t rate_hz);
  ~GainCore();
  GainCore(const GainCore&) = delete;
  GainCore& operator=(const GainCore&) = delete;

  /// False where the configuration is refused.
  bool SetConfig(int target_level_dbfs, int compression_gain_db, bool limiter);
  void FeedRender(const int16_t* render, int samples);
  void AnalyzeCapture(const std::vector<int16_t*>& bands, int samples);
  int32_t EmulateMicLevel(const std::vector<int16_t*>& bands, int samples, int32_t level_in);
  struct Result {
    bool ok;
    int32_t level_out;
    bool saturation_warning;
  };
  /// In place.
  Result Process(const std::vector<int16_t*>& bands, int samples, int32_t level_in, bool echo);

  /// The compressor's gains, in Q16, for the 32 entries of its level scale.
  std::vector<int32_t> GainTable() const;

 private:
  struct State;
  State* state_;
};

}  // namespace reference
