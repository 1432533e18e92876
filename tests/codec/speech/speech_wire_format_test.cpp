#include <gtest/gtest.h>

#include "speech_testing.h"
#include "support/files.h"
#include "support/speech.h"

namespace varadid::speech {
namespace {

using namespace test;

/// Packets, each behind a 16-bit length; an empty one is lost.
const std::string kStreamPath = TEST_DATA_DIR "/speech_packets.bin";

std::vector<SpeechPacket> StoredPackets() {
  const std::string file = ReadFile(kStreamPath);
  std::vector<SpeechPacket> packets;
  for (std::string_view rest = file; !rest.empty(); rest.remove_prefix(2 + packets.back().size())) {
    const std::string_view packet = rest.substr(2, ToPcm(rest.substr(0, 2))[0]);
    packets.emplace_back(packet.begin(), packet.end());
  }
  return packets;
}

/// FNV-1a over the samples.
uint32_t Checksum(PcmView samples) {
  uint32_t hash = 2166136261;
  for (const int16_t sample : samples) hash = (hash ^ static_cast<uint16_t>(sample)) * 16777619;
  return hash;
}

// If this fails, packets of other builds of the engine no longer decode: see docs/speech-codec.md.
TEST(SpeechWireFormat, DecodesTheStoredStreamAsEver) {
  const Pcm decoded = SpeechDecoder(24000).DecodeAll(StoredPackets());
  EXPECT_EQ(decoded.size(), 94080U);
  EXPECT_EQ(Checksum(decoded), 2742461559U);
}

/// Run it only when the format is meant to change.
TEST(SpeechWireFormat, DISABLED_RecordsTheStream) {
  struct Mode {
    int bit_rate;
    int complexity;
    int frames;
    int loss_percent;
  };
  std::string file;
  double time_s = 0;
  for (const int rate_hz : {8000, 12000, 16000, 24000}) {
    const Pcm speech = Speech(rate_hz, 6);
    SpeechEncoder encoder(rate_hz);
    encoder.control.useInbandFec = 1;
    for (const Mode mode : {Mode{25000, 2, 1, 0}, {9000, 0, 3, 0}, {20000, 1, 1, 10}, {70000, 1, 1, 0}}) {
      encoder.control = {
          rate_hz, rate_hz, rate_hz / 50 * mode.frames, mode.bit_rate, mode.loss_percent, mode.complexity, 1, 0};
      const double seconds = mode.bit_rate > 50000 ? 0.08 : 0.3;
      std::vector<SpeechPacket> packets = encoder.EncodeAll(Between(speech, rate_hz, time_s, time_s + seconds));
      if (mode.loss_percent > 0) packets[5] = packets[6] = {};
      for (const SpeechPacket& packet : packets) {
        file += ToBytes(Pcm{static_cast<int16_t>(packet.size())}) + std::string(packet.begin(), packet.end());
      }
      time_s += seconds;
    }
  }
  WriteFile(kStreamPath, file);
}

}  // namespace
}  // namespace varadid::speech
