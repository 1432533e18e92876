#include "support/files.h"

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace test {
namespace {

std::string LittleEndian(size_t value, size_t bytes) { return {reinterpret_cast<const char*>(&value), bytes}; }

uint32_t FromLittleEndian(std::string_view bytes) {
  uint32_t value = 0;
  bytes.copy(reinterpret_cast<char*>(&value), sizeof value);
  return value;
}

std::string Chunk(const std::string& id, const std::string& body) { return id + LittleEndian(body.size(), 4) + body; }

}  // namespace

TempDir::TempDir() {
  do {
    path_ = std::filesystem::temp_directory_path() / ("ravoaudio-" + std::to_string(std::random_device()()));
  } while (!std::filesystem::create_directory(path_));
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string ToBytes(PcmView samples) {
  const auto* bytes = reinterpret_cast<const char*>(samples.data());
  return {bytes, bytes + samples.size_bytes()};
}

Pcm ToPcm(std::string_view bytes) {
  Pcm samples(bytes.size() / sizeof(int16_t));
  bytes.copy(reinterpret_cast<char*>(samples.data()), samples.size() * sizeof(int16_t));
  return samples;
}

std::string WavBytes(const Wav& wav) {
  const size_t frame_bytes = wav.channels * sizeof(int16_t);
  const std::string format = LittleEndian(1, 2) + LittleEndian(wav.channels, 2) + LittleEndian(wav.rate_hz, 4) +
                             LittleEndian(wav.rate_hz * frame_bytes, 4) + LittleEndian(frame_bytes, 2) +
                             LittleEndian(16, 2);
  return Chunk("RIFF", "WAVE" + Chunk("fmt ", format) + Chunk("data", ToBytes(wav.samples)));
}

Wav ReadWav(const std::string& path) {
  const std::string file = ReadFile(path);
  const std::string_view bytes = file;
  Wav wav;
  if (!bytes.starts_with("RIFF")) return wav;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string_view id = bytes.substr(at, 4);
    const std::string_view body = bytes.substr(at + 8, FromLittleEndian(bytes.substr(at + 4)));
    if (id == "fmt " && body.size() >= 16) {
      wav.channels = static_cast<int>(FromLittleEndian(body.substr(2, 2)));
      wav.rate_hz = static_cast<int>(FromLittleEndian(body.substr(4, 4)));
    } else if (id == "data") {
      wav.samples = ToPcm(body);
    }
    at += 8 + body.size() + body.size() % 2;
  }
  return wav;
}

}  // namespace test
