#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "codec/mp3/mp3_stream_decoder.h"
#include "support/signals.h"

namespace test {

/// Gives the decoder input of exactly the stated size, so that a read beyond it shows under the sanitizer.
struct Mp3Decoder {
  explicit Mp3Decoder(bool crc_check = true, int equalizer = 0) {
    EXPECT_EQ(decoder.Start(&io, false, true, crc_check, equalizer), 0);
  }

  void Give(std::string_view bytes) {
    input = std::vector<uint8_t>(bytes.begin(), bytes.end());
    io.inputBuffer = input.data();
    io.inputLength = static_cast<int32_t>(input.size());
    io.inputUsed = 0;
    io.outputSamples = varadid::Mp3StreamDecoder::kOutputSamples;
  }

  /// Expects nothing but whole frames.
  Pcm Decode(std::string_view stream) {
    Pcm pcm;
    for (Give(stream); io.inputUsed < io.inputLength;) {
      io.outputSamples = varadid::Mp3StreamDecoder::kOutputSamples;
      if (const int32_t advice = decoder.DecodeFrame(&io); advice != 0) {
        ADD_FAILURE() << "result " << advice << " at byte " << io.inputUsed;
        break;
      }
      pcm.insert(pcm.end(), io.outputBuffer, io.outputBuffer + io.outputSamples);
    }
    return pcm;
  }

  std::vector<uint8_t> input;
  varadid::Mp3DecIo io{};
  varadid::Mp3StreamDecoder decoder;
};

}  // namespace test
