// Gives the fuzzers that read whole files or streams short real ones to start from. Usage: write_seeds CORPUS_FOLDER

#include <filesystem>
#include <numeric>
#include <string>

#include "support/codecs.h"
#include "support/files.h"
#include "support/mp3.h"

namespace {

using namespace test;
using namespace std::string_literals;

// Mixes a 440 Hz tone with noise and copies it to each channel.
Wav Sound(int rate_hz, int channels, double seconds) {
  return {rate_hz, channels, Duplicate(Add(Sine(440, rate_hz, seconds), WhiteNoise(rate_hz, seconds, 300)), channels)};
}

// Each ADTS frame carries its own header, so joining the frames end to end makes a complete file.
std::string Adts(int codec) {
  const Packets frames = EncodeAll(*OpenEncoder(codec), Sound(44100, 2, 0.15).samples);
  return std::accumulate(frames.begin(), frames.end(), std::string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  int count = 0;
  // The count runs on across folders, so the WAV seeds are 1 and 2 and the first AAC seed is 3.
  const auto write = [&](const char* fuzzer, const std::string& bytes) {
    const auto folder = std::filesystem::path(argv[1]) / fuzzer;
    std::filesystem::create_directories(folder);
    WriteFile(folder / ("seed" + std::to_string(++count)), bytes);
  };

  constexpr size_t kRiffHeaderBytes = 12;
  write("wav_file_fuzzer", WavBytes(Sound(44100, 2, 0.002)));
  // Puts an extra chunk ahead of the format chunk. Its length of 3 is odd, so a padding byte
  // follows that the length leaves out. The `s` suffix keeps the embedded zeros, where a plain
  // literal would end at the first.
  write("wav_file_fuzzer", WavBytes(Sound(8000, 1, 0.03)).insert(kRiffHeaderBytes, "LIST\3\0\0\0odd\0"s));

  write("aac_file_fuzzer", Adts(varadid::kAudioCodecAacLc));
  write("aac_file_fuzzer", Adts(varadid::kAudioCodecHeAac));

  for (const std::string& mp3 :
       {EncodeMp3(Sound(44100, 2, 0.05), "-b 64 -m j"), EncodeMp3(Sound(48000, 1, 0.05), "-V 7 -p"),
        EncodeMp3(Sound(22050, 2, 0.05), "-b 32 --add-id3v2 --tt Seed"), EncodeMp3(Sound(8000, 1, 0.1), "-b 8")}) {
    write("mp3_file_fuzzer", mp3);
    write("mp3_decoder_fuzzer", '\0' + mp3);  // Its first byte holds the settings.
  }
}
