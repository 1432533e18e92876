#pragma once

#include <ravoaudio/api.h>

#include <cstdint>

namespace varadid {

/// The codecs of CreateAudioEncoder() and CreateAudioDecoder(). Peers exchange these numbers.
///
/// | type | an encoded frame is                  | PCM by default   | frame bytes | a lost packet gives     |
/// |------|--------------------------------------|------------------|-------------|-------------------------|
/// | 1    | an ADTS frame of HE-AAC v2           | 44100 Hz, stereo | 8192        | a concealed frame       |
/// | 2    | a speech packet of 20 ms             | 16000 Hz, mono   | 640         | a concealed frame       |
/// | 4    | a raw AAC-ELD access unit            | 44100 Hz, stereo | 4096        | a concealed frame       |
/// | 35   | an ADTS frame of AAC-LC              | 44100 Hz, stereo | 4096        | a concealed frame       |
/// | 120  | the next piece of a FLAC stream      | 44100 Hz, stereo | 16384       | zeros for one block     |
/// | 121  | the next pages of an Ogg Opus stream | 48000 Hz, stereo | 1920        | zeros for one packet    |
/// | 122  | an Opus packet                       | 48000 Hz, stereo | 3840        | a concealed frame       |
/// | 255  | the PCM itself                       | 44100 Hz, mono   | 880         | nothing; the call fails |
enum AudioCodecType : int {
  kAudioCodecHeAac = 1,
  kAudioCodecSpeech = 2,
  kAudioCodecAacEld = 4,
  kAudioCodecMono8k = 21,  ///< A format only: it has parameters, but neither encoder nor decoder.
  kAudioCodecAacLc = 35,
  /// The encoder gives the stream header for its first block, and from then on the frame of the block before.
  /// GetCodecParameter() says 48000 Hz, but the encoder marks its stream 44100 Hz until SetParameter().
  kAudioCodecFlac = 120,
  /// The encoder gives the header pages, then nothing while it looks 2 s ahead, then a page for each frame.
  kAudioCodecOggOpus = 121,
  kAudioCodecOpus = 122,
  kAudioCodecPcm = 255,
};

/// The format and settings of a codec. A field that does not apply is 0.
struct CodecParameter {
  int32_t channels;
  int32_t sampleRate;  ///< Hz.
  int32_t bitsPerSample;
  int32_t bitRate;  ///< Bit/s.
  int32_t reserved1;
  int32_t reserved2;
  int32_t bitRateMode;  ///< 0 for a constant `bitRate`, otherwise a variable-rate mode.
  int32_t frameMs;
  int32_t frameSamples;  ///< Per channel.
  int32_t level;         ///< FLAC's compression level.
  int32_t complexity;    ///< The Opus encoders' effort, 0 to 10.
  int32_t reserved3;
};
static_assert(sizeof(CodecParameter) == 48);

}  // namespace varadid

/// The default format of an AudioCodecType; all zeros for a number that is none. Any thread may call.
RAVOAUDIO_API varadid::CodecParameter GetCodecParameter(int type);
