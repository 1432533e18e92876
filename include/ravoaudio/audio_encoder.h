#pragma once

#include <ravoaudio/api.h>
#include <ravoaudio/audio_codec.h>

#include <cstdint>
#include <string>

namespace varadid {

/// The room that IAudioEncoder::Encode() and GetSilenceFrame() may fill.
/// The PCM encoder writes as many bytes as it is given.
inline constexpr int kMaxAacEncodedBytes = 20480;
inline constexpr int kMaxSpeechEncodedBytes = 1000;
inline constexpr int kMaxFlacEncodedBytes = 81920;
inline constexpr int kMaxOggOpusEncodedBytes = 4096;
inline constexpr int kMaxOpusEncodedBytes = 1024;

/// Turns frames of interleaved 16-bit PCM into encoded packets. Lengths are in bytes.
///
/// One thread at a time may use an encoder. Encoding fails before Init() and after Uninit(), except for the PCM
/// encoder. A null `out` or `out_len` fails and writes nothing.
class IAudioEncoder {
 public:
  virtual ~IAudioEncoder() = default;

  /// Deletes the encoder.
  virtual void Release() = 0;

  /// The PCM that makes one frame: collect exactly this much for each Encode(). Ask after Init().
  virtual int GetFrameBytes() = 0;

  /// Sets the format and settings for the next Init(). Only the FLAC and the two Opus encoders accept; they take every
  /// field as it is, so start from GetParameter(). Bare Opus keeps the rate and channels of its first Init() for life.
  virtual bool SetParameter(CodecParameter parameter) = 0;
  virtual CodecParameter GetParameter() = 0;

  virtual bool Init() = 0;
  virtual void Uninit() = 0;

  /// Uninit(), then Init(). FLAC and Ogg Opus begin a new stream, with new headers.
  virtual void Reset() = 0;

  /// Encodes one frame into `out`, which needs the room stated above, and sets `*out_len`. Success may bring no bytes.
  ///
  /// FLAC and Ogg Opus refuse anything but a whole frame; the other compressing encoders fill a short one with
  /// silence. Bare Opus keeps what exceeds a frame for later calls, up to 96000 samples a channel, and refuses more.
  virtual bool Encode(const int16_t* in, int in_bytes, void* out, int* out_len) = 0;

  /// As Encode(). Replaces the content of `out`; the PCM encoder appends to it.
  virtual bool EncodeToString(const int16_t* in, int in_bytes, std::string& out) = 0;

  /// Gives an encoded frame of silence, made at the first call and the same from then on. The PCM encoder has none.
  ///
  /// AAC and FLAC make it aside. The others put a frame of zeros through the running encoder: for Ogg Opus the result
  /// is thus the next piece of the stream, if one is due; speech and bare Opus each keep one for the whole process.
  virtual bool GetSilenceFrame(void* out, int* out_len) = 0;
  virtual bool GetSilenceFrameToString(std::string& out) = 0;

  /// Speech follows at once. AAC and bare Opus follow at the next Init(), within these limits; the others ignore it.
  /// AAC-LC: 98304 to 524288. HE-AAC: 16384 to 131072. AAC-ELD: 16384 to 589824. Opus: 16384 to 262144.
  virtual void SetEncBitRate(int bits_per_second) = 0;

  /// The speech encoder's effort, 0 to 2. The others ignore it.
  virtual void SetComplexity(int complexity) = 0;
};

}  // namespace varadid

/// A new encoder for an AudioCodecType, or null when the type has none. Init() it, and Release() it when done.
/// Any thread may call.
RAVOAUDIO_API varadid::IAudioEncoder* CreateAudioEncoder(int type);
