#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace example {

/// Interleaved 16-bit PCM.
struct Sound {
  double seconds() const { return static_cast<double>(samples.size()) / channels / rate_hz; }
  /// Cuts it, or adds silence.
  void Resize(double seconds);
  void Append(const void* pcm, size_t bytes);
  /// The mean square between two times; beyond the end is silence.
  double Power(double from_s, double to_s) const;
  Sound Converted(int to_rate_hz, int to_channels) const;

  int rate_hz = 16000;
  int channels = 1;
  std::vector<int16_t> samples{};
};

/// These throw a Failure that names the file.
Sound ReadWav(const std::filesystem::path& path);
void WriteWav(const std::filesystem::path& path, const Sound& sound);
void MakeFolder(const std::filesystem::path& path);

}  // namespace example
