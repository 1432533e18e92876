#pragma once

#include <ravoaudio/audio_decoder.h>
#include <ravoaudio/audio_encoder.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace varadid {

/// What most decoders have in common. A subclass decodes into strings; the buffer variants follow from those.
class DecoderBase : public IAudioDecoder {
 public:
  DecoderBase() = default;
  DecoderBase(const DecoderBase&) = delete;
  DecoderBase& operator=(const DecoderBase&) = delete;

  void Release() override;
  void Reset() override;
  bool Decode(const uint8_t* in, int in_len, void* out, int* out_len) override;
  bool DecodeLoss(void* out, int* out_len) override;
  bool SetParameter(CodecParameter /*parameter*/) override { return false; }

 protected:
  std::string staging_;  ///< Output on its way to a caller's buffer. A member, so that its memory is reused.
};

/// What most encoders have in common. A subclass encodes into strings; the buffer variants follow from those.
class EncoderBase : public IAudioEncoder {
 public:
  EncoderBase() = default;
  EncoderBase(const EncoderBase&) = delete;
  EncoderBase& operator=(const EncoderBase&) = delete;

  void Release() override;
  bool SetParameter(CodecParameter /*parameter*/) override { return false; }
  void Reset() override;
  bool Encode(const int16_t* in, int in_bytes, void* out, int* out_len) override;
  bool GetSilenceFrame(void* out, int* out_len) override;
  void SetEncBitRate(int /*bits_per_second*/) override {}
  void SetComplexity(int /*complexity*/) override {}

 protected:
  std::string staging_;  ///< Output on its way to a caller's buffer. A member, so that its memory is reused.
};

inline constexpr int kBytesPerSample = sizeof(int16_t);

/// Whether a caller's pointer and length can be read. No bytes need no pointer.
inline bool IsReadable(const void* data, int length) { return length == 0 || (length > 0 && data != nullptr); }

/// Empties `staging`, lets `produce` fill it, and copies it to a caller's buffer. Gives the result of `produce`.
template <typename Produce>
bool DeliverToBuffer(std::string& staging, void* out, int* out_len, Produce produce) {
  if (out == nullptr || out_len == nullptr) return false;
  staging.clear();
  const bool produced = produce(staging);
  *out_len = static_cast<int>(staging.copy(static_cast<char*>(out), staging.size()));
  return produced;
}

inline void AppendPcm(std::span<const int16_t> samples, std::string& out) {
  out.append(reinterpret_cast<const char*>(samples.data()), samples.size_bytes());
}

/// The PCM bytes of one frame of this format; 0 when the format makes no sense.
int FrameBytesOf(const CodecParameter& format);

/// Derives `frameMs` from `frameSamples` and `sampleRate`, where both are known.
void UpdateFrameMs(CodecParameter& format);

}  // namespace varadid
