#pragma once

#include <ravoaudio/audio_encoder.h>

#include <memory>

namespace varadid {

struct EncoderReleaser {
  void operator()(IAudioEncoder* encoder) const { encoder->Release(); }
};
using ScopedEncoder = std::unique_ptr<IAudioEncoder, EncoderReleaser>;

}  // namespace varadid
