/*
 * Turns 10 ms chunks into bands of 160 frames and back, channel by channel. Two bands take one
 * halving of 320 frames; three bands take 480 frames up to 640 and halve them twice, and merging
 * goes the opposite way. The filters remember the end of the previous chunk, so the chunks of a
 * signal must pass through the same object in order.
 */
#include "processing/band_splitter.h"

#include <array>

namespace vozerididozirar {

void BandSplitter::Split(const DualChannelBuffer& full_band, DualChannelBuffer& bands) {
  const int16_t* const* whole = full_band.ConstInt16()->channels();
  // Counts the splitter's own channels, not those of the buffers, so both buffers need at least as
  // many.
  for (int index = 0; index < std::ssize(channels_); ++index) {
    Channel& channel = channels_[index];
    int16_t* const* parts = bands.MutableInt16()->bands(index);
    if (bands.num_bands() == 2)
      channel.two_bands.analysis.Split(whole[index], 2 * kSplitBandFrames, parts[0], parts[1]);
    if (bands.num_bands() == 3) channel.three_bands().Split(whole[index], parts);
  }
}

void BandSplitter::Merge(const DualChannelBuffer& bands, DualChannelBuffer& full_band) {
  int16_t* const* whole = full_band.MutableInt16()->channels();
  for (int index = 0; index < std::ssize(channels_); ++index) {
    Channel& channel = channels_[index];
    const int16_t* const* parts = bands.ConstInt16()->bands(index);
    if (bands.num_bands() == 2) channel.two_bands.synthesis.Join(parts[0], parts[1], kSplitBandFrames, whole[index]);
    if (bands.num_bands() == 3) channel.three_bands().Merge(parts, whole[index]);
  }
}

BandSplitter::ThreeBands& BandSplitter::Channel::three_bands() {
  if (!three_band_state) three_band_state = std::make_unique<ThreeBands>();
  return *three_band_state;
}

void BandSplitter::ThreeBands::Split(const int16_t* full_band, int16_t* const* bands) {
  std::array<int16_t, kWideFrames> wide;
  int16_t* const lower = wide.data();
  int16_t* const upper = lower + kHalfFrames;
  widen_.ResampleInt16(full_band, kChunkFrames, wide.data(), kWideFrames);
  // Halves in place: the two outputs of 320 frames lie over the 640 that are read, so this relies
  // on Split allowing that overlap.
  first_level_.analysis.Split(wide.data(), kWideFrames, lower, upper);
  // Has to come before the upper half is split, because that step uses `lower` as the place for
  // its unwanted part.
  lower_half_.analysis.Split(lower, kHalfFrames, bands[0], bands[1]);
  // The upper half comes out mirrored, so its low part is the empty 24 to 32 kHz and is dropped.
  upper_half_.analysis.Split(upper, kHalfFrames, lower, bands[2]);
}

void BandSplitter::ThreeBands::Merge(const int16_t* const* bands, int16_t* full_band) {
  static constexpr std::array<int16_t, kSplitBandFrames> kEmptyBand{};
  std::array<int16_t, kWideFrames> wide;
  int16_t* const lower = wide.data();
  int16_t* const upper = lower + kHalfFrames;
  lower_half_.synthesis.Join(bands[0], bands[1], kSplitBandFrames, lower);
  // Silence stands in for the part that Split dropped. Through the mirroring, bands[2] is the high
  // part of this half, although it holds the lower frequencies.
  upper_half_.synthesis.Join(kEmptyBand.data(), bands[2], kSplitBandFrames, upper);
  first_level_.synthesis.Join(lower, upper, kHalfFrames, wide.data());
  narrow_.ResampleInt16(wide.data(), kWideFrames, full_band, kChunkFrames);
}

}  // namespace vozerididozirar
