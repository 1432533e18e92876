/*
 * Translates frame lengths to libopus duration codes and copies the caller's choices into an
 * encoder's settings.
 */
#include "codec/opus_settings.h"

namespace varadid {

int OpusFrameDurationCode(int frame_ms) {
  switch (frame_ms) {
    case 2:
      return OPUS_FRAMESIZE_2_5_MS;
    case 5:
      return OPUS_FRAMESIZE_5_MS;
    case 10:
      return OPUS_FRAMESIZE_10_MS;
    case 20:
      return OPUS_FRAMESIZE_20_MS;
    case 40:
      return OPUS_FRAMESIZE_40_MS;
    case 60:
      return OPUS_FRAMESIZE_60_MS;
    default:
      return OPUS_FRAMESIZE_ARG;
  }
}

// Leaves `frameMs` and `bitRateMode` as they are. After a new `frameSamples` or `sampleRate`,
// `frameMs` is therefore out of date until UpdateFrameMs() runs.
void AdoptOpusSettings(const CodecParameter& wanted, CodecParameter& settings) {
  settings.channels = wanted.channels;
  settings.sampleRate = wanted.sampleRate;
  settings.bitsPerSample = wanted.bitsPerSample;
  settings.bitRate = wanted.bitRate;
  settings.frameSamples = wanted.frameSamples;
  settings.level = wanted.level;
  settings.complexity = wanted.complexity;
}

}  // namespace varadid
