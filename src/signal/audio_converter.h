#pragma once

#include <cstddef>
#include <memory>

namespace vozerididozirar {

/// Converts blocks of deinterleaved float audio from one shape (channels, frames) to another, for one stream.
class AudioConverter {
 public:
  /// The channel counts must be equal, or one of them 1; anything else is fatal.
  static std::unique_ptr<AudioConverter> MakeForShapes(int src_channels, int src_frames, int dst_channels,
                                                       int dst_frames);

  virtual ~AudioConverter() = default;

  /// Sizes count the samples of all channels. A `src_size` other than one block, or too little room, is fatal.
  virtual void ConvertBlock(const float* const* src, size_t src_size, float* const* dst, size_t dst_capacity) = 0;

  int src_channels() const { return src_channels_; }
  int src_frames() const { return src_frames_; }
  int dst_channels() const { return dst_channels_; }
  int dst_frames() const { return dst_frames_; }

 protected:
  /// For a chain of converters, whose links know the shapes.
  AudioConverter() = default;
  AudioConverter(int src_channels, int src_frames, int dst_channels, int dst_frames);

  void CheckBlockSizes(size_t src_size, size_t dst_capacity) const;

 private:
  int src_channels_ = 0;
  int src_frames_ = 0;
  int dst_channels_ = 0;
  int dst_frames_ = 0;
};

}  // namespace vozerididozirar
