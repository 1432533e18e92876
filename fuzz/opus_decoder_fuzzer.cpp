/*
 * Feeds half a second of Opus, damaged as the input chooses, to a decoder.
 */
#include "damaged_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DamagedStream stream(varadid::kAudioCodecOpus, 0.5, varadid::kMaxOpusDecodedBytes);
  FuzzedDataProvider choices(data, size);
  stream.Play(choices);
  return 0;
}
