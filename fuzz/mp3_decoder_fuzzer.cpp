// The first byte chooses the settings; the rest is a stream, followed as the decoder advises.

#include <cstdlib>
#include <vector>

#include "codec/mp3/mp3_stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using varadid::Mp3StreamDecoder;
  if (size == 0) return 0;
  varadid::Mp3DecIo io{};
  Mp3StreamDecoder decoder;
  decoder.Start(&io, false, true, data[0] & 8, data[0]);
  std::vector<uint8_t> stream(data + 1, data + size);
  io.inputBuffer = stream.data();
  io.inputLength = static_cast<int32_t>(stream.size());

  varadid::Mp3DecIo search = io;
  decoder.FindSync(&search);

  while (io.inputUsed < io.inputLength) {
    io.outputSamples = Mp3StreamDecoder::kOutputSamples;
    if (decoder.DecodeFrame(&io) != Mp3StreamDecoder::kFrameDecoded) ++io.inputUsed;
    if (io.inputUsed > io.inputLength) std::abort();
  }
  return 0;
}
