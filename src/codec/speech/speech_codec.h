#pragma once

#include <cstdint>

/// The built-in fixed-point speech codec: one channel, 20 ms frames, an internal rate of 8, 12, 16 or 24 kHz.
///
/// A state is memory of the caller's, of the size that its query reports and aligned as malloc aligns. It holds no
/// pointers, so it can be copied or freed at any time. Nothing is shared between states; one state serves one thread
/// at a time. docs/speech-codec.md describes the packet.
namespace varadid {

inline constexpr int kSpeechMaxPayloadBytes = 1024;
inline constexpr int kSpeechMaxFramesPerPacket = 5;
inline constexpr int kSpeechMaxOutputSamples = 960;  ///< One frame at 48 kHz.

/// The results of the checks in one call are added up, so a call can return a sum of these.
enum SpeechCodecResult : int {
  kSpeechOk = 0,
  kSpeechBadSampleCount = -1,  ///< Negative, not whole 10 ms blocks, or more than a packet.
  kSpeechBadEncoderRate = -2,
  kSpeechBadPacketLength = -3,
  kSpeechPayloadBufferTooShort = -4,
  kSpeechBadLossPercent = -5,
  kSpeechBadComplexity = -6,
  kSpeechBadFecSetting = -7,
  kSpeechBadDtxSetting = -8,
  kSpeechRangeEncoderFailed = -9,
  kSpeechBadDecoderRate = -10,
  kSpeechPayloadTooLarge = -11,
  kSpeechPayloadCorrupt = -12,
};

/// The last symbol of every frame.
enum SpeechFrameTermination : int32_t {
  kSpeechFrameLast = 0,
  kSpeechFrameMore = 1,
  kSpeechFrameLbrr1 = 2,  ///< The rest of the packet is a low-rate copy of the packet before it.
  kSpeechFrameLbrr2 = 3,  ///< The same for the packet before that.
};

struct SpeechDecoderControl {
  int32_t apiSampleRate;       ///< In: the output rate, 8000 to 48000 Hz.
  int32_t frameSamples;        ///< Out: 20 ms at that rate.
  int32_t framesPerPacket;     ///< Out: of the last packet that was decoded to its end.
  int32_t moreInternalFrames;  ///< Out: 1 while the current packet holds another frame.
  int32_t inbandFecOffset;     ///< Out: how many packets later a lost packet's copy arrives; 0 if none does.
};

struct SpeechEncoderControl {
  int32_t apiSampleRate;          ///< 8000, 12000, 16000, 24000, 32000, 44100 or 48000.
  int32_t maxInternalSampleRate;  ///< 8000, 12000, 16000 or 24000.
  int32_t packetSamples;          ///< 20, 40, 60, 80 or 100 ms at `apiSampleRate`.
  int32_t bitRate;                ///< Bit/s; used within 5000 to 100000.
  int32_t packetLossPercent;      ///< 0 to 100.
  int32_t complexity;             ///< 0 to 2.
  int32_t useInbandFec;           ///< 0 or 1.
  int32_t useDtx;                 ///< 0 or 1: send next to nothing during silence.
};

struct SpeechPacketToc {
  int32_t framesInPacket;
  int32_t internalRateKhz;
  int32_t redundancy;  ///< How many packets back the appended copy belongs; 0 without one.
  int32_t corrupt;     ///< When 1, everything else is 0.
  int32_t voiceActivity[kSpeechMaxFramesPerPacket];
  int32_t signalType[kSpeechMaxFramesPerPacket];  ///< 0 voiced, 1 unvoiced.
};

const char* SpeechCodec_GetVersion();

int SpeechCodec_GetDecoderSize(int32_t* bytes);
int SpeechCodec_InitDecoder(void* state);

/// Decodes one frame of a packet, or with `lost_flag` 1 conceals a missing one. Repeat the call with the same packet
/// while `moreInternalFrames` is set. A packet that cannot be decoded is concealed and reported.
/// `out` has room for kSpeechMaxOutputSamples.
int SpeechCodec_Decode(void* state, SpeechDecoderControl* control, int lost_flag, const uint8_t* in, int in_bytes,
                       int16_t* out, int* out_samples);

/// Reads what a packet holds without decoding its audio.
void SpeechCodec_GetPacketToc(const uint8_t* in, int in_bytes, SpeechPacketToc* toc);

/// Extracts the copy of the packet that came `lost_offset` (1 or 2) packets before this one; it decodes like any
/// packet. `out` has room for `in_bytes`; `out_bytes` is 0 when there is no such copy.
void SpeechCodec_GetRedundantFrame(const uint8_t* in, int in_bytes, int lost_offset, uint8_t* out, int* out_bytes);

int SpeechCodec_GetEncoderSize(int32_t* bytes);
int SpeechCodec_InitEncoder(void* state, SpeechEncoderControl* control);

/// Reports the settings in force.
int SpeechCodec_QueryEncoder(const void* state, SpeechEncoderControl* control);

/// Takes whole 10 ms blocks, at most one packet's worth. The settings are applied at the start of each packet.
/// `in_out_bytes` gives the room in `out` and receives the packet's length: 0 while the packet is still being filled
/// and when discontinuous transmission holds it back.
int SpeechCodec_Encode(void* state, const SpeechEncoderControl* control, const int16_t* in, int in_samples,
                       uint8_t* out, int* in_out_bytes);

}  // namespace varadid
