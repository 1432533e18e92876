#pragma once

#include <ravoaudio/audio_encoder.h>

#include <atomic>
#include <string>

namespace varadid {

/// Puts frames of zeros through `encoder` until a packet comes out, `max_frames` at most. Empty when none does.
std::string EncodeSilence(IAudioEncoder& encoder, int max_frames = 1);

/// The one frame of silence that all encoders of a codec share for the life of the process. Any thread may call.
class SharedSilenceFrame {
 public:
  constexpr SharedSilenceFrame() = default;
  ~SharedSilenceFrame();

  /// Replaces the content of `out` with the frame. While there is none, `encoder` makes it; false when it cannot.
  bool Get(IAudioEncoder& encoder, std::string& out);

 private:
  std::atomic<const std::string*> frame_{nullptr};  // Owned. Set once and never changed, so readers need no lock.
};

}  // namespace varadid
