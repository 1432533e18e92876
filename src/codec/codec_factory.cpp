#include <ravoaudio/audio_codec.h>
#include <ravoaudio/audio_decoder.h>
#include <ravoaudio/audio_encoder.h>

#include <new>

#include "codec/aac_codec.h"
#include "codec/flac_codec.h"
#include "codec/ogg_opus_decoder.h"
#include "codec/ogg_opus_encoder.h"
#include "codec/opus_codec.h"
#include "codec/pcm_codec.h"
#include "codec/speech_codecs.h"
#include "system/log.h"

namespace varadid {
namespace {

struct DefaultFormat {
  AudioCodecType type;
  int32_t channels;
  int32_t sample_rate_hz;
  int32_t bit_rate;
  int32_t frame_ms;
};

// clang-format off
constexpr DefaultFormat kDefaultFormats[] = {
    {kAudioCodecHeAac,   2, 44100,  24000, 46},
    {kAudioCodecSpeech,  1, 16000,  18000, 20},
    {kAudioCodecAacEld,  2, 44100,  40000, 23},
    {kAudioCodecMono8k,  1,  8000,  16000, 20},
    {kAudioCodecAacLc,   2, 44100, 192000, 23},
    {kAudioCodecFlac,    2, 48000,  40000,  0},
    {kAudioCodecOggOpus, 2, 48000,  40000,  0},
    {kAudioCodecOpus,    2, 48000,  48000, 20},
    {kAudioCodecPcm,     1, 44100,  24000, 10},
};
// clang-format on

IAudioDecoder* NewDecoder(int type) {
  switch (type) {
    case kAudioCodecAacLc:
      return new (std::nothrow) CFdkAacDecoder(AacMode::kLowComplexity);
    case kAudioCodecHeAac:
      return new (std::nothrow) CFdkAacDecoder(AacMode::kHighEfficiency);
    case kAudioCodecAacEld:
      return new (std::nothrow) CFdkAacDecoder(AacMode::kLowDelay);
    case kAudioCodecSpeech:
      return new (std::nothrow) CSpeechDecoder;
    case kAudioCodecFlac:
      return new (std::nothrow) CFlacDecoder;
    case kAudioCodecOggOpus:
      return new (std::nothrow) COggOpusDecoder;
    case kAudioCodecOpus:
      return new (std::nothrow) AudioOpusDecoder;
    case kAudioCodecPcm:
      return new (std::nothrow) CWavDecoder;
    default:
      return nullptr;
  }
}

IAudioEncoder* NewEncoder(int type) {
  switch (type) {
    case kAudioCodecAacLc:
      return new (std::nothrow) CFdkAacEncoder(AacMode::kLowComplexity);
    case kAudioCodecHeAac:
      return new (std::nothrow) CFdkAacEncoder(AacMode::kHighEfficiency);
    case kAudioCodecAacEld:
      return new (std::nothrow) CFdkAacEncoder(AacMode::kLowDelay);
    case kAudioCodecSpeech:
      return new (std::nothrow) CSpeechEncoder;
    case kAudioCodecFlac:
      return new (std::nothrow) CFlacEncoder;
    case kAudioCodecOggOpus:
      return new (std::nothrow) COggOpusEncoder;
    case kAudioCodecOpus:
      return new (std::nothrow) AudioOpusEncoder;
    case kAudioCodecPcm:
      return new (std::nothrow) CWavEncoder;
    default:
      return nullptr;
  }
}

}  // namespace
}  // namespace varadid

varadid::IAudioDecoder* CreateAudioDecoder(int type) {
  AudioLog("CreateAudioDecoder(%d)", type);
  return varadid::NewDecoder(type);
}

varadid::IAudioEncoder* CreateAudioEncoder(int type) {
  AudioLog("CreateAudioEncoder(%d)", type);
  return varadid::NewEncoder(type);
}

varadid::CodecParameter GetCodecParameter(int type) {
  AudioLog("GetCodecParameter(%d)", type);
  varadid::CodecParameter parameter{};
  for (const auto& format : varadid::kDefaultFormats) {
    if (format.type != type) continue;
    parameter.channels = format.channels;
    parameter.sampleRate = format.sample_rate_hz;
    parameter.bitsPerSample = 16;
    parameter.bitRate = format.bit_rate;
    parameter.frameMs = format.frame_ms;
  }
  return parameter;
}
