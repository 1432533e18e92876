/*
 * Feeds one second of FLAC, damaged as the input chooses, to a decoder.
 */
#include "damaged_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DamagedStream stream(varadid::kAudioCodecFlac, 1, varadid::kMaxFlacDecodedBytes);
  FuzzedDataProvider choices(data, size);
  stream.Play(choices);
  return 0;
}
