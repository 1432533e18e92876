#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signal/channel_buffer.h"
#include "signal/qmf_state.h"
#include "signal/resampler/push_sinc_resampler.h"

namespace vozerididozirar {

/// The frames in 10 ms of one band: a band is 8 kHz wide.
inline constexpr int kSplitBandFrames = 160;

/// 2 for a chunk at 32 kHz, 3 at 48 kHz, else 1.
constexpr int BandCountForFrames(int frames) {
  return frames == 2 * kSplitBandFrames || frames == 3 * kSplitBandFrames ? frames / kSplitBandFrames : 1;
}

/// Splits chunks into two or three bands and joins them again, as one continuous signal per channel.
class BandSplitter {
 public:
  explicit BandSplitter(int channels) : channels_(channels) {}

  /// Both go by the band count of `bands`, and do nothing unless it is 2 or 3.
  void Split(const DualChannelBuffer& full_band, DualChannelBuffer& bands);
  void Merge(const DualChannelBuffer& bands, DualChannelBuffer& full_band);

 private:
  /// Cuts a signal's spectrum in half, and joins the halves.
  struct Halver {
    QmfState analysis;
    QmfState synthesis;
  };

  /// Three bands are the lower three of four: the chunk is taken to 64 kHz and halved twice.
  class ThreeBands {
   public:
    void Split(const int16_t* full_band, int16_t* const* bands);
    void Merge(const int16_t* const* bands, int16_t* full_band);

   private:
    static constexpr int kChunkFrames = 3 * kSplitBandFrames;
    static constexpr int kWideFrames = 4 * kSplitBandFrames;
    static constexpr int kHalfFrames = kWideFrames / 2;

    PushSincResampler widen_{kChunkFrames, kWideFrames};
    PushSincResampler narrow_{kWideFrames, kChunkFrames};
    Halver first_level_;
    Halver lower_half_;
    Halver upper_half_;
  };

  struct Channel {
    ThreeBands& three_bands();

    Halver two_bands;
    std::unique_ptr<ThreeBands> three_band_state;  // Large, and made on first use.
  };

  std::vector<Channel> channels_;
};

}  // namespace vozerididozirar
