/*
 * Writes the sound to a temporary folder, runs `lame` there and returns the bytes of the file it
 * makes; if the command fails, the whole process aborts.
 */
#include "support/mp3.h"

#include <cstdio>
#include <cstdlib>

namespace test {

std::string EncodeMp3(const Wav& wav, const std::string& options) {
  const TempDir folder;
  WriteFile(folder.File("in.wav"), WavBytes(wav));
  const std::string command = "lame --quiet --noreplaygain --scale 1 --resample " + std::to_string(wav.rate_hz) + " " +
                              options + " in.wav out.mp3";
  if (!RunInFolder(folder.path(), command)) {
    std::fprintf(stderr, "Failed: %s\n", command.c_str());
    std::abort();
  }
  return ReadFile(folder.File("out.mp3"));
}

}  // namespace test
