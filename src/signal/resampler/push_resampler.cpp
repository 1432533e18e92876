/*
 * Resamples audio in blocks of a hundredth of a second along one of three paths: a plain copy at
 * equal rates, one sinc resampler for mono, or a split into planes, a resampler per channel and a
 * merge for stereo. InitializeIfNeeded builds what the path needs, and Resample fails until it has
 * succeeded once. The resamplers carry filter history between calls, so blocks must arrive in
 * order.
 */
#include "signal/resampler/push_resampler.h"

#include <cstring>

#include "signal/sample_conversion.h"

namespace vozerididozirar {
namespace {

constexpr int kBlocksPerSecond = 100;

int ResampleChannel(PushSincResampler& resampler, const int16_t* source, int length, int16_t* destination,
                    int capacity) {
  return resampler.ResampleInt16(source, length, destination, capacity);
}

int ResampleChannel(PushSincResampler& resampler, const float* source, int length, float* destination, int capacity) {
  return resampler.ResampleFloat(source, length, destination, capacity);
}

}  // namespace

template <typename T>
int PushResampler<T>::InitializeIfNeeded(int source_rate_hz, int destination_rate_hz, int channels) {
  const int source_frames = source_rate_hz / kBlocksPerSecond;
  const int destination_frames = destination_rate_hz / kBlocksPerSecond;
  const bool rate_changes = source_rate_hz != destination_rate_hz;
  if (source_frames < 1 || destination_frames < 1 || channels < 1 || channels > 2) return -1;
  // Equal rates skip this limit because they build no sinc resampler. All tests come before the
  // first assignment, so a refused format leaves the previous one working.
  if (rate_changes && source_frames < SincResampler::kMinRequestFrames) return -1;
  if (source_rate_hz == source_rate_hz_ && destination_rate_hz == destination_rate_hz_ && channels == channels_) {
    return 0;
  }

  source_rate_hz_ = source_rate_hz;
  destination_rate_hz_ = destination_rate_hz;
  channels_ = channels;
  // Both slots are rewritten, so a change to mono or to equal rates also frees the resamplers it
  // no longer needs.
  for (int channel = 0; channel < 2; ++channel) {
    const bool needed = rate_changes && channel < channels;
    resamplers_[channel] = needed ? std::make_unique<PushSincResampler>(source_frames, destination_frames) : nullptr;
  }
  if (rate_changes && channels == 2) {
    planar_source_ = SampleChannelBuffer<T>(source_frames, 2);
    planar_destination_ = SampleChannelBuffer<T>(destination_frames, 2);
  }
  return 0;
}

template <typename T>
int PushResampler<T>::Resample(const T* source, int source_length, T* destination, int destination_capacity) {
  // `channels_` is 0 until a format is accepted. At 48000 Hz stereo the source must hold 48000 * 2
  // / 100 = 960 samples.
  if (channels_ == 0 || source_length != int64_t{source_rate_hz_} * channels_ / kBlocksPerSecond ||
      destination_capacity < int64_t{destination_rate_hz_} * channels_ / kBlocksPerSecond) {
    return -1;
  }
  if (source_rate_hz_ == destination_rate_hz_) {
    std::memmove(destination, source, source_length * sizeof(T));
    return source_length;
  }
  if (channels_ == 2) return ResampleStereo(source, destination);
  return ResampleChannel(*resamplers_[0], source, source_length, destination, destination_capacity);
}

template <typename T>
int PushResampler<T>::ResampleStereo(const T* source, T* destination) {
  const int source_frames = planar_source_.num_frames();
  const int destination_frames = planar_destination_.num_frames();
  Deinterleave(source, source_frames, 2, planar_source_.channels());
  // The channels cannot share a resampler, since the history of one would run into the other.
  for (int channel = 0; channel < 2; ++channel) {
    ResampleChannel(*resamplers_[channel], planar_source_.channels()[channel], source_frames,
                    planar_destination_.channels()[channel], destination_frames);
  }
  Interleave(planar_destination_.channels(), destination_frames, 2, destination);
  return 2 * destination_frames;
}

template class PushResampler<int16_t>;
template class PushResampler<float>;

}  // namespace vozerididozirar
