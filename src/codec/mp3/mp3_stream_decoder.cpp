/*
 * Owns the state and, if asked to, the buffers behind an Mp3DecIo, and reduces the decoder's
 * results to what the caller should do next. Start must succeed before frames are decoded; the
 * buffers it puts into the Mp3DecIo last until Stop or the next Start.
 */
#include "codec/mp3/mp3_stream_decoder.h"

#include <new>

namespace varadid {

int32_t Mp3StreamDecoder::Start(Mp3DecIo* io, bool allocate_input, bool allocate_output, int32_t crc_check,
                                int32_t equalizer) {
  input_.reset(allocate_input ? new (std::nothrow) uint8_t[kInputBytes] : nullptr);
  output_.reset(allocate_output ? new (std::nothrow) int16_t[kOutputSamples] : nullptr);
  state_.reset(new (std::nothrow) std::byte[Mp3Dec_GetMemorySize()]);

  io->inputBuffer = input_.get();
  io->inputCapacity = input_ ? kInputBytes : 0;
  io->outputBuffer = output_.get();
  io->outputSamples = output_ ? kOutputSamples : 0;
  io->crcCheck = crc_check & 0xFF;
  io->equalizer = equalizer;
  // After a failure the state is not initialised, and whatever was allocated stays owned until
  // Stop or the next Start.
  if (!state_ || (allocate_input && !input_) || (allocate_output && !output_)) return -1;
  Mp3Dec_Init(io, state());
  return 0;
}

void Mp3StreamDecoder::Stop() {
  state_.reset();
  input_.reset();
  output_.reset();
}

int32_t Mp3StreamDecoder::DecodeFrame(Mp3DecIo* io) {
  switch (Mp3Dec_DecodeFrame(io, state())) {
    case kMp3DecOk:
      return kFrameDecoded;
    case kMp3DecNotEnoughMainData:
      return kNeedMoreData;
    case kMp3DecOutputTooSmall:
      return kOutputTooSmall;
    // Lost sync, unsupported headers and bad side information all end here.
    default:
      return kSkipByte;
  }
}

int32_t Mp3StreamDecoder::FindSync(Mp3DecIo* io) { return Mp3Dec_FindSync(io, state()) == kMp3DecOk ? 0 : 1; }

void Mp3StreamDecoder::Reset() { Mp3Dec_Reset(state()); }

}  // namespace varadid
