#pragma once

#include <ravoaudio/audio_codec.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "codec/codec_base.h"
#include "codec/speech/speech_codec.h"

namespace varadid {

/// kAudioCodecSpeech. A packet of several frames is always decoded to its end: DecodeToString delivers them all, and
/// Decode, whose caller has room for one, the first.
class CSpeechDecoder final : public DecoderBase {
 public:
  bool Init() override;
  void Uninit() override { state_.reset(); }
  bool Decode(const uint8_t* in, int in_len, void* out, int* out_len) override;
  bool DecodeToString(const uint8_t* in, int in_len, std::string& out) override;  ///< Appends.
  bool DecodeLossToString(std::string& out) override;
  CodecParameter GetParameter() override { return parameters_; }

 private:
  bool AppendFrame(bool lost, const uint8_t* in, int in_len, std::string& out);

  const CodecParameter parameters_ = GetCodecParameter(kAudioCodecSpeech);
  SpeechDecoderControl control_{};
  std::unique_ptr<std::byte[]> state_;
};

/// kAudioCodecSpeech: one 20 ms packet for each call. A shorter input is filled up with silence.
class CSpeechEncoder final : public EncoderBase {
 public:
  bool Init() override;
  void Uninit() override { state_.reset(); }
  void Reset() override;  ///< Keeps the bit rate and the complexity.
  int GetFrameBytes() override { return frame_bytes_; }
  CodecParameter GetParameter() override { return parameters_; }
  bool EncodeToString(const int16_t* in, int in_bytes, std::string& out) override;
  bool GetSilenceFrameToString(std::string& out) override;
  void SetEncBitRate(int bits_per_second) override;
  void SetComplexity(int complexity) override;

 private:
  bool WasInitialized() const { return control_.apiSampleRate > 0; }

  CodecParameter parameters_ = GetCodecParameter(kAudioCodecSpeech);
  SpeechEncoderControl control_{};
  int frame_bytes_ = 0;
  std::unique_ptr<std::byte[]> state_;
};

}  // namespace varadid
