#pragma once

#include <cstdint>

/// A fixed-point decoder of MPEG-1, MPEG-2 and MPEG-2.5 Layer III. It allocates nothing, logs nothing and takes no
/// lock: one state belongs to one thread at a time, and gets the frames of one stream in order.
namespace varadid {

enum Mp3DecResult : int32_t {
  kMp3DecOk = 0,  ///< Also when the main data was missing or the CRC wrong: then the frame is silent.
  kMp3DecUnsupportedLayer = 1,
  kMp3DecUnsupportedFreeBitrate = 2,  ///< Also for a forbidden bit rate or sample rate.
  kMp3DecSideInfoError = 7,
  kMp3DecNotEnoughMainData = 11,  ///< The input ends inside the frame.
  kMp3DecSyncLost = 12,
  kMp3DecOutputTooSmall = 13,
};

/// What the caller and the decoder exchange.
struct Mp3DecIo {
  uint8_t* inputBuffer;
  int32_t inputLength;
  int32_t inputUsed;      ///< In: the first unread byte. Out: the byte after the decoded frame.
  uint32_t frameLength;   ///< Out of Mp3Dec_FindSync: the bytes needed to confirm a frame that is not whole yet.
  int32_t equalizer;      ///< A preset from 0 (flat) to 7.
  int32_t inputCapacity;  ///< For the caller.
  int16_t channels;       ///< Out.
  int16_t version;        ///< Out: 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5.
  int32_t sampleRate;     ///< Out, in Hz.
  int32_t bitRate;        ///< Out, in kbit/s.
  int32_t outputSamples;  ///< In: the room, over all channels. Out: the samples written; 0 on a failure.
  int32_t crcCheck;       ///< Whether a wrong CRC silences a frame.
  uint32_t totalBits;     ///< Out: the sum of the input positions at the end of each frame. Wraps.
  int16_t* outputBuffer;  ///< Interleaved.
};

struct Mp3DecState;

/// The bytes that the caller allocates for a state, aligned as by `new`.
int32_t Mp3Dec_GetMemorySize();
void Mp3Dec_Init(Mp3DecIo* io, Mp3DecState* state);
/// Forgets the frames so far.
void Mp3Dec_Reset(Mp3DecState* state);

/// Decodes the first frame that begins at or after `io->inputUsed`.
Mp3DecResult Mp3Dec_DecodeFrame(Mp3DecIo* io, Mp3DecState* state);

/// Moves `io->inputUsed` to the next frame, if that ends with the input or where another begins. Input that holds no
/// such frame is discarded (`inputLength` 0), unless it holds the start of one (`frameLength`).
Mp3DecResult Mp3Dec_FindSync(Mp3DecIo* io, Mp3DecState* state);

}  // namespace varadid
