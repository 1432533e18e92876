#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/signals.h"

namespace test {

/// A fresh folder, removed with all its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  std::string path() const { return path_.string(); }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// Runs `command` with the shell, in `folder`; true when it succeeds. It names the outside programs that judge ours,
/// such as `flac`, which are the build machine's: under Wine, which starts a program of the host as it starts its own,
/// the host's shell runs them. The command holds no double quote.
bool RunInFolder(const std::string& folder, const std::string& command);

std::string ReadFile(const std::string& path);  ///< Empty when the file cannot be read.
void WriteFile(const std::string& path, std::string_view bytes);

std::string ToBytes(PcmView samples);
Pcm ToPcm(std::string_view bytes);

/// 16-bit PCM with its format.
struct Wav {
  int rate_hz = 0;
  int channels = 0;
  Pcm samples;
};

std::string WavBytes(const Wav& wav);
Wav ReadWav(const std::string& path);  ///< Trusts the header's data size. A rate of 0 when the file is no WAV file.

}  // namespace test
