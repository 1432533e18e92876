#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/mp3/mp3_decoder.h"

namespace varadid {

/// Owns the state of the MP3 decoder and, on request, its buffers. One thread at a time.
class Mp3StreamDecoder {
 public:
  /// What the caller should do after DecodeFrame.
  enum Advice : int32_t {
    kFrameDecoded = 0,
    kSkipByte = 1,
    kNeedMoreData = 2,
    kOutputTooSmall = 8,
  };

  static constexpr int32_t kInputBytes = 8192;
  static constexpr int32_t kOutputSamples = 2304;

  /// Sets `io` up; a buffer that is not asked for is null there, for the caller to give. -1 when memory runs out.
  int32_t Start(Mp3DecIo* io, bool allocate_input, bool allocate_output, int32_t crc_check, int32_t equalizer);
  void Stop();

  /// These need a successful Start.
  int32_t DecodeFrame(Mp3DecIo* io);
  int32_t FindSync(Mp3DecIo* io);  ///< 0 when a frame was found, else 1.
  void Reset();

 private:
  Mp3DecState* state() { return reinterpret_cast<Mp3DecState*>(state_.get()); }

  std::unique_ptr<std::byte[]> state_;
  std::unique_ptr<uint8_t[]> input_;
  std::unique_ptr<int16_t[]> output_;
};

}  // namespace varadid
