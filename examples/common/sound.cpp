#include "common/sound.h"

#include <ravoaudio/audio_convert.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "common/command_line.h"
#include "common/owned.h"

namespace example {
namespace {

struct WavFormat {
  uint16_t encoding;
  uint16_t channels;
  uint32_t rate_hz;
  uint32_t bytes_per_second;
  uint16_t bytes_per_frame;
  uint16_t bits;
};

constexpr uint16_t kPcmEncoding = 1;
constexpr uint16_t kExtensibleEncoding = 0xFFFE;

/// Empty when there is none.
std::string_view FindChunk(std::string_view file, std::string_view id) {
  for (uint64_t at = 12; at + 8 <= file.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &file[at + 4], sizeof size);
    if (file.substr(at, 4) == id) return file.substr(at + 8, size);
    at += uint64_t{size} + 8 + size % 2;
  }
  return {};
}

template <typename T>
std::string BytesOf(const T* values, size_t count = 1) {
  return {reinterpret_cast<const char*>(values), reinterpret_cast<const char*>(values + count)};
}

std::string Chunk(const std::string& id, const std::string& body) {
  const auto size = static_cast<uint32_t>(body.size());
  return id + BytesOf(&size) + body;
}

}  // namespace

void Sound::Resize(double seconds) { samples.resize(std::llround(seconds * rate_hz) * channels); }

void Sound::Append(const void* pcm, size_t bytes) {
  const auto* first = static_cast<const int16_t*>(pcm);
  samples.insert(samples.end(), first, first + bytes / sizeof(int16_t));
}

double Sound::Power(double from_s, double to_s) const {
  const auto index = [this](double s) { return static_cast<size_t>(std::max(s, 0.0) * rate_hz) * channels; };
  double sum = 0;
  for (size_t i = index(from_s); i < std::min(index(to_s), samples.size()); ++i) sum += samples[i] * samples[i];
  return sum / ((to_s - from_s) * rate_hz * channels);
}

Sound Sound::Converted(int to_rate_hz, int to_channels) const {
  const Owned<varadid::IAudioConvert> converter(CreateAudioConvert(rate_hz, to_rate_hz, channels, to_channels));
  Sound result{to_rate_hz, to_channels};
  std::vector<int16_t> in(rate_hz / 100 * channels), out(to_rate_hz / 100 * to_channels);
  for (size_t at = 0; at < samples.size(); at += in.size()) {
    std::fill(std::copy_n(&samples[at], std::min(in.size(), samples.size() - at), in.begin()), in.end(), 0);
    result.Append(out.data(), converter->ConvertFrame10ms(in.data(), out.data()));
  }
  return result;
}

Sound ReadWav(const std::filesystem::path& path) {
  std::ostringstream content;
  if (!(content << std::ifstream(path, std::ios::binary).rdbuf())) throw Failure("cannot read " + path.string());
  const std::string file = content.str();

  WavFormat format{};
  FindChunk(file, "fmt ").copy(reinterpret_cast<char*>(&format), sizeof format);
  const bool pcm16 = (format.encoding == kPcmEncoding || format.encoding == kExtensibleEncoding) && format.bits == 16;
  if (!file.starts_with("RIFF") || !pcm16) throw Failure(path.string() + " is no 16-bit WAV file");
  if (format.channels < 1 || format.channels > 2 || format.rate_hz < 8000 || format.rate_hz > 192000) {
    throw Failure(path.string() + " is not mono or stereo at 8000 to 192000 Hz");
  }

  Sound sound{static_cast<int>(format.rate_hz), format.channels};
  const std::string_view data = FindChunk(file, "data");
  sound.samples.resize(data.size() / sizeof(int16_t) / sound.channels * sound.channels);
  if (sound.samples.empty()) throw Failure(path.string() + " holds no audio");
  std::memcpy(sound.samples.data(), data.data(), sound.samples.size() * sizeof(int16_t));
  return sound;
}

void WriteWav(const std::filesystem::path& path, const Sound& sound) {
  const auto channels = static_cast<uint16_t>(sound.channels);
  const auto rate_hz = static_cast<uint32_t>(sound.rate_hz);
  const auto frame_bytes = static_cast<uint16_t>(channels * sizeof(int16_t));
  const WavFormat format{kPcmEncoding, channels, rate_hz, rate_hz * frame_bytes, frame_bytes, 16};
  std::ofstream file(path, std::ios::binary);
  file << Chunk("RIFF", "WAVE" + Chunk("fmt ", BytesOf(&format)) +
                            Chunk("data", BytesOf(sound.samples.data(), sound.samples.size())));
  if (!file.flush()) throw Failure("cannot write " + path.string());
}

void MakeFolder(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw Failure("cannot make the folder " + path.string() + ": " + error.message());
}

}  // namespace example
