/*
 * Lets the input choose one of three short streams, AAC-LC, HE-AAC or AAC-ELD, and damage it on
 * its way to a decoder.
 */
#include "damaged_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the encoding is done once and not for every input.
  static DamagedStream streams[] = {{varadid::kAudioCodecAacLc, 0.5, varadid::kMaxAacDecodedBytes},
                                    {varadid::kAudioCodecHeAac, 0.5, varadid::kMaxAacDecodedBytes},
                                    {varadid::kAudioCodecAacEld, 0.5, varadid::kMaxAacDecodedBytes}};
  FuzzedDataProvider choices(data, size);
  streams[choices.ConsumeIntegralInRange(0, 2)].Play(choices);
  return 0;
}
