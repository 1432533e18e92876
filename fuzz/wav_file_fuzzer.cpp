/*
 * Plays the input as a WAV file through the shared helper.
 */
#include "audio_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::PlayFile(varadid::kAudioFileWav, data, size);
}
