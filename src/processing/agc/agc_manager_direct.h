#pragma once

#include <cstdint>
#include <memory>

#include "processing/agc/agc.h"
#include "processing/components.h"

namespace vozerididozirar {

/// The nearest microphone volume, from `level` (0 to 255), that changes the gain by at least `gain_error_db`. It is
/// not lowered below 12.
int MicLevelForGainError(int gain_error_db, int level);

/// The loop of the new gain control. Digital compression takes the first few dB of a level error, the microphone's
/// volume the rest; clipping lowers the volume for good. Used under the module's lock.
class AgcManagerDirect {
 public:
  /// `gain_control` and `volume` outlive this.
  AgcManagerDirect(GainControl* gain_control, VolumeCallbacks* volume);
  AgcManagerDirect(std::unique_ptr<Agc> agc, GainControl* gain_control, VolumeCallbacks* volume);

  /// Starts over and takes charge of the gain control. 0, or -1 when that refuses a setting.
  int Initialize();

  /// Takes each chunk before any stage has altered it, channel after channel.
  void CheckClipping(const int16_t* samples, int channels, int frames);
  /// Takes the lowest band of each chunk, ahead of the gain control.
  void ProcessBand(const int16_t* band, int frames, int rate_hz);
  /// Nothing adapts while the capture is muted.
  void SetMuted(bool muted);

  float voice_likelihood() const { return static_cast<float>(agc_->voice_likelihood()); }
  int ceiling() const { return ceiling_; }
  int compression_ceiling_db() const { return compression_ceiling_db_; }

 private:
  static constexpr int kMaxLevel = 255;
  static constexpr int kClippingHoldChunks = 300;
  static constexpr int kDefaultCompressionGain = 7;
  static constexpr int kUsualCompressionCeilingDb = 12;

  int CheckVolume();
  void ApplyMicLevel(int level);
  void LowerCeiling(int ceiling);
  void AdjustFromLoudness();
  void StepCompression();

  const std::unique_ptr<Agc> agc_;
  GainControl* const gain_control_;
  VolumeCallbacks* const volume_;

  int chunks_since_clipping_ = kClippingHoldChunks;
  int level_ = 0;  // The volume that the microphone is believed to have.
  int ceiling_ = kMaxLevel;
  int compression_ceiling_db_ = kUsualCompressionCeilingDb;
  int target_compression_db_ = kDefaultCompressionGain;
  int compression_db_ = kDefaultCompressionGain;
  float compression_accumulator_db_ = kDefaultCompressionGain;
  bool muted_ = false;
  bool check_volume_next_ = true;
  bool starting_ = true;
};

}  // namespace vozerididozirar
