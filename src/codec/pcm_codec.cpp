/*
 * Hands PCM bytes through unchanged in both directions, with the encoder also working out a
 * nominal frame size.
 */
#include "codec/pcm_codec.h"

namespace varadid {
namespace {

// Adds to what `out` already holds; a length of 0 succeeds and adds nothing.
bool AppendBytes(const void* in, int length, std::string& out) {
  if (!IsReadable(in, length)) return false;
  if (length > 0) out.append(static_cast<const char*>(in), static_cast<size_t>(length));
  return true;
}

}  // namespace

bool CWavDecoder::DecodeToString(const uint8_t* in, int in_len, std::string& out) {
  return AppendBytes(in, in_len, out);
}

bool CWavEncoder::Init() {
  // Whole samples per millisecond: 44100 Hz gives frames of 440 samples, which is what peers expect.
  const int samples_per_ms = parameter_.sampleRate * parameter_.channels / 1000;
  // In stereo at 44100 Hz, 88 values per millisecond over 10 ms make 1760 bytes.
  frame_bytes_ = samples_per_ms * parameter_.frameMs * kBytesPerSample;
  return true;
}

bool CWavEncoder::Encode(const int16_t* in, int in_bytes, void* out, int* out_len) {
  return in != nullptr && EncoderBase::Encode(in, in_bytes, out, out_len);
}

bool CWavEncoder::EncodeToString(const int16_t* in, int in_bytes, std::string& out) {
  return AppendBytes(in, in_bytes, out);
}

}  // namespace varadid
