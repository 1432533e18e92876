/*
 * Gives tests their temporary folders, outside commands, and files read and written whole, with
 * WAV files built and parsed by hand. WavBytes nests chunks made by Chunk, and ReadWav walks such
 * chunks again. Numbers and samples are copied as they lie in memory, which matches the WAV layout
 * on little-endian machines only.
 */
#include "support/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace test {
namespace {

// Takes the lowest bytes of the value: 16 in two bytes gives 10 00 in hexadecimal. `bytes` must
// not exceed the size of size_t.
std::string LittleEndian(size_t value, size_t bytes) { return {reinterpret_cast<const char*>(&value), bytes}; }

uint32_t FromLittleEndian(std::string_view bytes) {
  uint32_t value = 0;
  // Copies at most four bytes, so a longer view is fine and a shorter one leaves the upper bytes
  // 0.
  bytes.copy(reinterpret_cast<char*>(&value), sizeof value);
  return value;
}

// Adds no padding byte, so the body must have an even length, as those built in WavBytes do.
std::string Chunk(const std::string& id, const std::string& body) { return id + LittleEndian(body.size(), 4) + body; }

}  // namespace

TempDir::TempDir() {
  // create_directory gives false when the name is already taken, and another is drawn; other
  // failures throw, so the loop does not spin on them.
  do {
    path_ = std::filesystem::temp_directory_path() / ("ravoaudio-" + std::to_string(std::random_device()()));
  } while (!std::filesystem::create_directory(path_));
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

#ifdef _WIN32
namespace {

// The host's name for a folder of ours, which Wine's kernel32 gives; empty elsewhere.
std::string HostPath(const std::string& path) {
  using ToHost = char* (*)(const wchar_t*);
  const auto to_host = reinterpret_cast<ToHost>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_host) return {};
  const std::wstring wide = std::filesystem::path(path).wstring();
  char* host = to_host(wide.c_str());
  if (!host) return {};
  std::string result = host;
  // The name lies on the process heap and is ours to free, once it has been copied.
  HeapFree(GetProcessHeap(), 0, host);
  return result;
}

}  // namespace

// Wine starts a program of the host in the host's idea of the current folder, and neither waits for it nor learns how
// it ended; so the shell is told where to go, and leaves its exit status in a file when it is done.
bool RunInFolder(const std::string& folder, const std::string& command) {
  const std::string host_folder = HostPath(folder);
  if (host_folder.empty()) return false;
  const std::filesystem::path status = std::filesystem::path(folder) / "exit-status";
  // The status is written under another name and then moved, so the wait below never sees a
  // half-written file. If cd fails no status appears, and the call ends in false at the time
  // limit. The folder's name must hold no single quote.
  std::string line = "/bin/sh -c \"cd '" + host_folder + "' || exit; " + command +
                     "; echo $? >exit-status.part && mv exit-status.part exit-status\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The outside programs take seconds at most; a generous limit keeps a lost one from hanging the suite.
  for (int waited_ms = 0; !std::filesystem::exists(status); waited_ms += 10) {
    if (waited_ms > 300'000) return false;
    Sleep(10);
  }
  const bool succeeded = ReadFile(status.string()) == "0\n";
  // Removed so that the next command in this folder does not find an old status.
  std::filesystem::remove(status);
  return succeeded;
}
#else
bool RunInFolder(const std::string& folder, const std::string& command) {
  return std::system(("cd '" + folder + "' && " + command).c_str()) == 0;
}
#endif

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
  // An odd last byte is dropped: 5 bytes give 2 samples.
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
  // Starts behind the 12 bytes of RIFF, size and WAVE. A size beyond the end of the file is cut by
  // substr, and `at` then ends the loop. Bodies of odd length are followed by a padding byte: 5
  // bytes move `at` by 14.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string_view id = bytes.substr(at, 4);
    const std::string_view body = bytes.substr(at + 8, FromLittleEndian(bytes.substr(at + 4)));
    // Format tag and sample width are not looked at; the data is taken as 16-bit samples.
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
