#include "codec/codec_base.h"

#include <algorithm>
#include <limits>

namespace varadid {
namespace {

constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();

}  // namespace

void DecoderBase::Release() { delete this; }

void DecoderBase::Reset() {
  Uninit();
  Init();
}

bool DecoderBase::Decode(const uint8_t* in, int in_len, void* out, int* out_len) {
  return DeliverToBuffer(staging_, out, out_len, [&](std::string& pcm) { return DecodeToString(in, in_len, pcm); });
}

bool DecoderBase::DecodeLoss(void* out, int* out_len) {
  return DeliverToBuffer(staging_, out, out_len, [&](std::string& pcm) { return DecodeLossToString(pcm); });
}

void EncoderBase::Release() { delete this; }

void EncoderBase::Reset() {
  Uninit();
  Init();
}

bool EncoderBase::Encode(const int16_t* in, int in_bytes, void* out, int* out_len) {
  return DeliverToBuffer(staging_, out, out_len,
                         [&](std::string& packet) { return EncodeToString(in, in_bytes, packet); });
}

bool EncoderBase::GetSilenceFrame(void* out, int* out_len) {
  return DeliverToBuffer(staging_, out, out_len, [&](std::string& packet) { return GetSilenceFrameToString(packet); });
}

int FrameBytesOf(const CodecParameter& format) {
  int64_t bytes = 1;
  for (const int32_t factor : {format.bitsPerSample / 8, format.channels, format.frameSamples}) {
    bytes *= factor;
    if (bytes <= 0 || bytes > kLargest) return 0;
  }
  return static_cast<int>(bytes);
}

void UpdateFrameMs(CodecParameter& format) {
  if (format.sampleRate <= 0 || format.frameSamples <= 0) return;
  const int64_t frame_ms = int64_t{format.frameSamples} * 1000 / format.sampleRate;
  format.frameMs = static_cast<int32_t>(std::min<int64_t>(frame_ms, kLargest));
}

}  // namespace varadid
