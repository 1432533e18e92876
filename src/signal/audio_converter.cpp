#include "signal/audio_converter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "signal/channel_buffer.h"
#include "signal/resampler/push_sinc_resampler.h"
#include "system/checks.h"

namespace vozerididozirar {
namespace {

template <typename T>
using OwnedPtrVector = std::vector<std::unique_ptr<T>>;

template <typename Dst>
Dst checked_cast(int value) {
  RAVO_CHECK(std::in_range<Dst>(value));
  return static_cast<Dst>(value);
}

void CopyChannel(const float* src, int frames, float* dst) {
  if (src != dst) std::copy_n(src, frames, dst);
}

class CopyConverter final : public AudioConverter {
 public:
  CopyConverter(int channels, int frames) : AudioConverter(channels, frames, channels, frames) {}

  void ConvertBlock(const float* const* src, size_t src_size, float* const* dst, size_t dst_capacity) override {
    CheckBlockSizes(src_size, dst_capacity);
    for (int channel = 0; channel < src_channels(); ++channel) CopyChannel(src[channel], dst_frames(), dst[channel]);
  }
};

class UpmixConverter final : public AudioConverter {
 public:
  UpmixConverter(int src_channels, int dst_channels, int frames)
      : AudioConverter(src_channels, frames, dst_channels, frames) {}

  void ConvertBlock(const float* const* src, size_t src_size, float* const* dst, size_t dst_capacity) override {
    CheckBlockSizes(src_size, dst_capacity);
    for (int channel = 0; channel < dst_channels(); ++channel) CopyChannel(src[0], dst_frames(), dst[channel]);
  }
};

class DownmixConverter final : public AudioConverter {
 public:
  DownmixConverter(int src_channels, int dst_channels, int frames)
      : AudioConverter(src_channels, frames, dst_channels, frames) {}

  void ConvertBlock(const float* const* src, size_t src_size, float* const* dst, size_t dst_capacity) override {
    CheckBlockSizes(src_size, dst_capacity);
    for (int i = 0; i < src_frames(); ++i) {
      float sum = 0;
      for (int channel = 0; channel < src_channels(); ++channel) sum += src[channel][i];
      dst[0][i] = sum / static_cast<float>(src_channels());
    }
  }
};

class ResampleConverter final : public AudioConverter {
 public:
  ResampleConverter(int channels, int src_frames, int dst_frames)
      : AudioConverter(channels, src_frames, channels, dst_frames) {
    for (int channel = 0; channel < channels; ++channel) {
      resamplers_.push_back(std::make_unique<PushSincResampler>(src_frames, dst_frames));
    }
  }

  void ConvertBlock(const float* const* src, size_t src_size, float* const* dst, size_t dst_capacity) override {
    CheckBlockSizes(src_size, dst_capacity);
    for (size_t channel = 0; channel < resamplers_.size(); ++channel) {
      resamplers_[channel]->ResampleFloat(src[channel], src_frames(), dst[channel], dst_frames());
    }
  }

 private:
  OwnedPtrVector<PushSincResampler> resamplers_;
};

class CompositionConverter final : public AudioConverter {
 public:
  explicit CompositionConverter(OwnedPtrVector<AudioConverter> converters) : converters_(std::move(converters)) {
    RAVO_CHECK_GE(converters_.size(), size_t{2});
    for (size_t i = 0; i + 1 < converters_.size(); ++i) {
      buffers_.emplace_back(converters_[i]->dst_frames(), converters_[i]->dst_channels());
    }
  }

  void ConvertBlock(const float* const* src, size_t src_size, float* const* dst, size_t dst_capacity) override {
    for (size_t i = 0; i < buffers_.size(); ++i) {
      converters_[i]->ConvertBlock(src, src_size, buffers_[i].channels(), buffers_[i].size());
      src = buffers_[i].channels();
      src_size = buffers_[i].size();
    }
    converters_.back()->ConvertBlock(src, src_size, dst, dst_capacity);
  }

 private:
  OwnedPtrVector<AudioConverter> converters_;
  std::vector<SampleChannelBuffer<float>> buffers_;  // One behind each converter but the last.
};

}  // namespace

std::unique_ptr<AudioConverter> AudioConverter::MakeForShapes(int src_channels, int src_frames, int dst_channels,
                                                              int dst_frames) {
  // Resampling is the costly step, so it runs on the side with fewer channels.
  OwnedPtrVector<AudioConverter> steps;
  if (src_channels > dst_channels) {
    steps.push_back(std::make_unique<DownmixConverter>(src_channels, dst_channels, src_frames));
  }
  if (src_frames != dst_frames) {
    steps.push_back(std::make_unique<ResampleConverter>(std::min(src_channels, dst_channels), src_frames, dst_frames));
  }
  if (src_channels < dst_channels) {
    steps.push_back(std::make_unique<UpmixConverter>(src_channels, dst_channels, dst_frames));
  }
  if (steps.empty()) return std::make_unique<CopyConverter>(src_channels, src_frames);
  if (steps.size() == 1) return std::move(steps.front());
  return std::make_unique<CompositionConverter>(std::move(steps));
}

AudioConverter::AudioConverter(int src_channels, int src_frames, int dst_channels, int dst_frames)
    : src_channels_(src_channels), src_frames_(src_frames), dst_channels_(dst_channels), dst_frames_(dst_frames) {
  RAVO_CHECK(dst_channels == src_channels || dst_channels == 1 || src_channels == 1);
}

void AudioConverter::CheckBlockSizes(size_t src_size, size_t dst_capacity) const {
  RAVO_CHECK_EQ(src_size, checked_cast<size_t>(src_channels() * src_frames()));
  RAVO_CHECK_GE(dst_capacity, checked_cast<size_t>(dst_channels() * dst_frames()));
}

}  // namespace vozerididozirar
