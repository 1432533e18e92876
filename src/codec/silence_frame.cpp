/*
 * Produces an encoded packet of silence by feeding zeros to a real encoder, and keeps one such
 * packet for sharing between threads.
 */
#include "codec/silence_frame.h"

#include <memory>
#include <vector>

#include "codec/codec_base.h"

namespace varadid {

std::string EncodeSilence(IAudioEncoder& encoder, int max_frames) {
  const int frame_bytes = encoder.GetFrameBytes();
  // The extra element covers an odd byte count and keeps the buffer from being empty.
  const std::vector<int16_t> zeros(static_cast<size_t>(frame_bytes) / kBytesPerSample + 1);
  std::string packet;
  for (int frame = 0; frame < max_frames && packet.empty(); ++frame) {
    if (!encoder.EncodeToString(zeros.data(), frame_bytes, packet)) return {};
  }
  return packet;
}

SharedSilenceFrame::~SharedSilenceFrame() { delete frame_.exchange(nullptr); }

bool SharedSilenceFrame::Get(IAudioEncoder& encoder, std::string& out) {
  const std::string* frame = frame_.load();
  if (frame == nullptr) {
    // Encoding takes no lock, so several threads may each make a candidate. A failed exchange
    // loads the winner's pointer into `frame`, and the spare candidate frees itself.
    auto candidate = std::make_unique<const std::string>(EncodeSilence(encoder));
    if (candidate->empty()) {
      out.clear();
      return false;
    }
    // Of two encoders that get here at once, the loser takes the winner's frame.
    if (frame_.compare_exchange_strong(frame, candidate.get())) frame = candidate.release();
  }
  out = *frame;
  return true;
}

}  // namespace varadid
