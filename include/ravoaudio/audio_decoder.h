#pragma once

#include <ravoaudio/api.h>
#include <ravoaudio/audio_codec.h>

#include <cstdint>
#include <string>

namespace varadid {

/// The room that IAudioDecoder::Decode() and DecodeLoss() may fill, whatever the packet holds.
/// The PCM decoder writes as many bytes as it is given.
inline constexpr int kMaxAacDecodedBytes = 16 * 8192;  ///< A frame has 8192 at most; Decode() fails beyond this.
inline constexpr int kMaxSpeechDecodedBytes = 3840 * 2;
inline constexpr int kMaxFlacDecodedBytes = 65536 * 8 * 2;  ///< The largest block that a stream can announce.
inline constexpr int kMaxOpusDecodedBytes = 5760 * 2 * 2;   ///< 120 ms of stereo; bare packets and Ogg alike.

/// Turns encoded packets into interleaved 16-bit PCM, and makes up frames for the lost ones. Lengths are in bytes.
///
/// One thread at a time may use a decoder. Decoding fails before Init() and after Uninit(), except for the PCM and
/// Ogg Opus decoders, which need no set-up. A null `out` or `out_len` fails and writes nothing.
class IAudioDecoder {
 public:
  virtual ~IAudioDecoder() = default;

  /// Deletes the decoder.
  virtual void Release() = 0;

  virtual bool Init() = 0;
  virtual void Uninit() = 0;

  /// Uninit(), then Init(). The FLAC decoder instead stays in its stream and looks for the next frame; the decoder of
  /// bare Opus packets keeps its history.
  virtual void Reset() = 0;

  /// Decodes a packet into `out`, which needs the room stated above, and sets `*out_len`. Success may bring no PCM.
  ///
  /// The AAC, FLAC and Ogg Opus decoders give one frame a call and keep the rest of a packet for later calls. The last
  /// two accept their stream cut anywhere and take an empty packet for a lost one. When they have no room left for a
  /// packet they fail without taking it, but still give the next frame that they hold.
  virtual bool Decode(const uint8_t* in, int in_len, void* out, int* out_len) = 0;

  /// As Decode(), except that the AAC decoders give every whole frame at once.
  /// Replaces the content of `out`; the speech and PCM decoders append to it.
  virtual bool DecodeToString(const uint8_t* in, int in_len, std::string& out) = 0;

  /// Gives one frame in place of a lost packet.
  /// The decoder of bare Opus packets appends it to the `*out_len` bytes that `out` already holds: set that first.
  virtual bool DecodeLoss(void* out, int* out_len) = 0;

  /// As DecodeLoss(). Replaces the content of `out`; the decoder of bare Opus packets appends to it.
  virtual bool DecodeLossToString(std::string& out) = 0;

  /// Sets the output's `sampleRate` and `channels`, before the first Init(). Only for bare Opus packets; others fail.
  virtual bool SetParameter(CodecParameter parameter) = 0;

  /// The FLAC and Ogg Opus decoders report what the stream has told them so far; the PCM decoder reports zeros.
  virtual CodecParameter GetParameter() = 0;
};

}  // namespace varadid

/// A new decoder for an AudioCodecType, or null when the type has none. Init() it, and Release() it when done.
/// Any thread may call.
RAVOAUDIO_API varadid::IAudioDecoder* CreateAudioDecoder(int type);
