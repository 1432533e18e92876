/*
 * Feeds a tenth of a second of PCM, damaged as the input chooses, to a decoder.
 */
#include "damaged_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int kLongestPacket = 32 * 880;
  // A replaced packet can be nearly as long as the input, so this limit also bounds the packets
  // that must fit the decoder's room.
  if (size > kLongestPacket) return 0;
  static DamagedStream stream(varadid::kAudioCodecPcm, 0.1, kLongestPacket);
  FuzzedDataProvider choices(data, size);
  stream.Play(choices);
  return 0;
}
