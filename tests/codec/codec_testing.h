#pragma once

#include <gtest/gtest.h>

#include <numeric>

#include "support/codecs.h"
#include "support/files.h"

namespace test {

/// The PCM bytes of a packet that the decoder must accept.
inline std::string DecodeOne(varadid::IAudioDecoder& decoder, std::string_view packet) {
  std::string pcm;
  EXPECT_TRUE(decoder.DecodeToString(BytesOf(packet), static_cast<int>(packet.size()), pcm));
  return pcm;
}

inline Pcm DecodeAll(varadid::IAudioDecoder& decoder, const Packets& packets) {
  std::string pcm;
  for (const std::string& packet : packets) pcm += DecodeOne(decoder, packet);
  return ToPcm(pcm);
}

inline std::string Join(const Packets& packets) {
  return std::accumulate(packets.begin(), packets.end(), std::string());
}

/// Cuts each packet into pieces of 1 to `longest` bytes.
inline Packets CutUp(const Packets& packets, int longest) {
  Random random;
  Packets pieces;
  for (const std::string& packet : packets) {
    for (size_t at = 0; at < packet.size(); at += pieces.back().size()) {
      pieces.push_back(packet.substr(at, static_cast<size_t>(random.Between(1, longest))));
    }
  }
  return pieces;
}

/// Initialises `encoder` again, with its parameters as `change` leaves them.
template <typename Change>
bool Reconfigure(varadid::IAudioEncoder& encoder, Change change) {
  varadid::CodecParameter parameter = encoder.GetParameter();
  change(parameter);
  EXPECT_TRUE(encoder.SetParameter(parameter));
  encoder.Uninit();
  return encoder.Init();
}

/// What another program decodes from `stream`. `command` reads the file "in" and writes bare PCM to "out".
inline Pcm DecodeWithProgram(const std::string& command, std::string_view stream) {
  const TempDir folder;
  WriteFile(folder.File("in"), stream);
  EXPECT_TRUE(RunInFolder(folder.path(), command)) << command;
  return ToPcm(ReadFile(folder.File("out")));
}

}  // namespace test
