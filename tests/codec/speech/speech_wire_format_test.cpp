#include <gmock/gmock.h>

#include "codec/speech/common/nlsf.h"
#include "codec/speech/common/resampler.h"
#include "codec/speech/encoder/ltp_analysis.h"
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

/// FNV-1a over each packet's length and bytes.
uint32_t Checksum(std::span<const SpeechPacket> packets) {
  uint32_t hash = 2166136261;
  for (const SpeechPacket& packet : packets) {
    hash = (hash ^ static_cast<uint32_t>(packet.size())) * 16777619;
    for (const uint8_t byte : packet) hash = (hash ^ byte) * 16777619;
  }
  return hash;
}

// If this fails, packets of other builds of the engine no longer decode: see docs/speech-codec.md.
TEST(SpeechWireFormat, DecodesTheStoredStreamAsEver) {
  const Pcm decoded = SpeechDecoder(24000).DecodeAll(StoredPackets());
  EXPECT_EQ(decoded.size(), 94080U);
  EXPECT_EQ(Checksum(decoded), 2742461559U);
  // Every way out of the internal rates.
  for (const auto& [rate_hz, checksum] : {std::pair{8000, 3835611375U},
                                          {12000, 4290718481U},
                                          {16000, 811077103U},
                                          {32000, 2203858411U},
                                          {44100, 2411185198U},
                                          {48000, 2796549947U}}) {
    const Pcm resampled = SpeechDecoder(rate_hz).DecodeAll(StoredPackets());
    EXPECT_EQ(std::ssize(resampled), int64_t{94080} * rate_hz / 24000) << rate_hz;
    EXPECT_EQ(Checksum(resampled), checksum) << rate_hz;
  }
}

// Concealment: lost packets here and there, and a run of them long enough to fade out; then the comfort noise that
// fills the gaps of discontinuous transmission, shaped like the background before them.
TEST(SpeechWireFormat, ConcealsAsEver) {
  std::vector<SpeechPacket> packets = StoredPackets();
  for (size_t i = 0; i < packets.size(); ++i) {
    if (i % 11 == 3 || (i >= 100 && i < 112)) packets[i].clear();
  }
  EXPECT_EQ(Checksum(SpeechDecoder(24000).DecodeAll(packets)), 1381122847U);

  const Pcm speech = SpeechDecoder(16000).DecodeAll(StoredPackets());
  Random random;
  Pcm background(6 * 16000);
  for (size_t i = 1; i < background.size(); ++i) {
    background[i] = static_cast<int16_t>((background[i - 1] + random.Between(-900, 900)) / 2);
  }
  const Pcm talk = Concat(Concat(PcmView(speech).first(16000), background), PcmView(speech).last(16000));
  SpeechEncoder encoder(16000, 14000);
  encoder.control.useDtx = 1;
  const std::vector<SpeechPacket> sent = encoder.EncodeAll(talk);
  EXPECT_GT(std::ranges::count(sent, SpeechPacket()), 120);
  EXPECT_EQ(Checksum(SpeechDecoder(16000).DecodeAll(sent)), 3374714983U);
}

// The decoder is held to its packets above; this holds the encoder to the packets that it makes. Its input is the
// stored stream as the decoder gives it at each rate, so that it is the same on every platform.
// If this fails on purpose, put in the new checksums: packets of other builds still decode, but sound different.
TEST(SpeechWireFormat, EncodesAsEver) {
  struct Mode {
    int rate_hz;
    int internal_hz;
    int bit_rate;
    int complexity;
    int frames;
    int loss_percent;
    int use_dtx;
    uint32_t checksum;
  };
  // Every input rate through each internal rate it can step down to, every complexity and packet length, redundancy
  // with and without pulses at every internal rate and at the least loss that asks for it, and with DTX; bit rates
  // between every two points of the SNR curves, and at the least rates that give redundancy and its pulses.
  const Mode modes[] = {
      {24000, 24000, 30000, 2, 1, 0, 0, 2000854773U},  {16000, 16000, 18000, 1, 1, 0, 0, 4000349152U},
      {8000, 8000, 9000, 0, 3, 0, 0, 2130774189U},     {12000, 12000, 14000, 2, 2, 0, 1, 1796646234U},
      {48000, 16000, 22000, 1, 1, 12, 0, 2871169847U}, {44100, 24000, 40000, 0, 1, 3, 1, 4248017899U},
      {32000, 12000, 12000, 1, 5, 0, 0, 2254126133U},  {16000, 8000, 6000, 2, 1, 25, 0, 2025111803U},
      {24000, 24000, 32000, 2, 1, 2, 0, 1914073296U},  {12000, 12000, 16000, 1, 2, 5, 0, 4228294461U},
      {8000, 8000, 14000, 2, 4, 4, 0, 2269989169U},    {16000, 16000, 16000, 0, 1, 15, 1, 642078551U},
      {48000, 24000, 36000, 1, 2, 6, 0, 1636027014U},  {32000, 24000, 26000, 2, 1, 1, 0, 4205996807U},
      {48000, 12000, 12000, 2, 1, 0, 0, 3632021219U},  {48000, 8000, 8000, 1, 1, 0, 0, 3379012787U},
      {44100, 16000, 20000, 2, 1, 9, 0, 3909080287U},  {44100, 12000, 13000, 1, 3, 0, 0, 2615663569U},
      {44100, 8000, 10000, 0, 1, 0, 0, 1720512811U},   {32000, 16000, 16000, 0, 4, 0, 0, 2689623942U},
      {32000, 8000, 9000, 2, 2, 3, 1, 984825368U},     {24000, 16000, 20000, 1, 1, 20, 0, 3276524407U},
      {24000, 12000, 12000, 0, 1, 0, 0, 913270599U},   {24000, 8000, 8000, 2, 5, 0, 0, 520252518U},
      {16000, 12000, 15000, 1, 1, 0, 0, 1059884654U},  {12000, 8000, 10000, 0, 2, 0, 1, 2925670953U},
      {8000, 8000, 12000, 1, 1, 0, 0, 1161452831U},    {16000, 8000, 18000, 1, 1, 5, 0, 3601196159U},
      {8000, 8000, 13501, 2, 1, 5, 0, 2884454082U},    {12000, 12000, 15501, 1, 1, 5, 0, 1172325395U},
      {24000, 12000, 12000, 2, 1, 5, 0, 3585379130U},  {48000, 12000, 19000, 0, 1, 0, 0, 587282213U},
      {12000, 12000, 24000, 2, 2, 0, 0, 3624757769U},  {16000, 16000, 17501, 2, 1, 5, 0, 305098377U},
      {32000, 16000, 15000, 1, 1, 5, 0, 3468541767U},  {16000, 16000, 30000, 0, 1, 0, 0, 2208825421U},
      {24000, 24000, 60000, 1, 1, 0, 0, 2276864448U},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(testing::Message() << mode.rate_hz << " Hz at most " << mode.internal_hz << ", " << mode.bit_rate
                                    << " bit/s, complexity " << mode.complexity);
    // A pause at the end, for the discontinuous transmission.
    const Pcm input =
        Concat(SpeechDecoder(mode.rate_hz).DecodeAll(StoredPackets()), Pcm(static_cast<size_t>(mode.rate_hz)));
    SpeechEncoder encoder(mode.rate_hz);
    encoder.control = {mode.rate_hz,       mode.internal_hz,  mode.rate_hz / 50 * mode.frames,
                       mode.bit_rate,      mode.loss_percent, mode.complexity,
                       /*useInbandFec=*/1, mode.use_dtx};
    EXPECT_EQ(Checksum(encoder.EncodeAll(input)), mode.checksum);
  }

  // Shouting into the microphone: clipped speech, in which every correlation must make room for its sums.
  Pcm loud = SpeechDecoder(24000).DecodeAll(StoredPackets());
  for (int16_t& sample : loud) sample = static_cast<int16_t>(std::clamp(sample * 12, -32768, 32767));
  SpeechEncoder shouted(24000, 40000);
  shouted.control.complexity = 2;
  EXPECT_EQ(Checksum(shouted.EncodeAll(loud)), 1452946802U);

  // A call longer than the first 20 s, in which the voice detector follows the background faster.
  const Pcm once = SpeechDecoder(16000).DecodeAll(StoredPackets());
  Pcm call;
  for (int i = 0; i < 6; ++i) call = Concat(call, once);
  SpeechEncoder encoder(16000, 12000);
  encoder.control.useDtx = 1;
  EXPECT_EQ(Checksum(encoder.EncodeAll(call)), 1707490892U);
}

// What no speech gives: clipping, full-scale squares, noise and clicks, a constant, the highest frequency, a whisper.
// These take the analysis to its limits, where every sum must make room and every division find a divisor.
TEST(SpeechWireFormat, EncodesHardInputsAsEver) {
  struct Mode {
    int rate_hz;
    int bit_rate;
    int complexity;
    uint32_t packets_checksum;
    uint32_t decoded_checksum;
  };
  const Mode modes[] = {
      {8000, 6000, 0, 2054589085U, 624519000U},   {8000, 40000, 2, 1840146739U, 1951041761U},
      {12000, 9000, 1, 1363610633U, 1309166532U}, {12000, 60000, 2, 2353801580U, 337008227U},
      {16000, 12000, 2, 2108819902U, 377001841U}, {16000, 100000, 0, 3871787588U, 3626855257U},
      {24000, 20000, 1, 635826566U, 4045729763U}, {24000, 100000, 2, 2289290627U, 2065219006U},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(testing::Message() << mode.rate_hz << " Hz, " << mode.bit_rate << " bit/s, complexity "
                                    << mode.complexity);
    const int rate_hz = mode.rate_hz;
    const Pcm speech = SpeechDecoder(rate_hz).DecodeAll(StoredPackets());
    Pcm input;
    const auto add = [&](double seconds, auto sample) {
      for (int i = 0; i < seconds * rate_hz; ++i) input.push_back(static_cast<int16_t>(sample(i)));
    };
    add(0.5, [&](int i) { return std::clamp(speech[i] * 16, -32768, 32767); });
    add(0.3, [&](int i) { return i % (rate_hz / 110) < rate_hz / 220 ? 32767 : -32768; });
    Random random;
    add(0.3, [&](int) { return random.Between(-32768, 32767); });
    add(0.2, [](int) { return 0; });
    add(0.3, [&](int i) { return i % (7 * rate_hz / 1000) == 0 ? 32767 : 0; });
    add(0.2, [](int) { return 20000; });
    add(0.1, [](int i) { return i % 2 == 0 ? 32767 : -32767; });
    add(0.5, [&](int i) { return speech[rate_hz + i] >> 6; });
    SpeechEncoder encoder(rate_hz, mode.bit_rate);
    encoder.control.complexity = mode.complexity;
    encoder.control.useInbandFec = 1;
    encoder.control.packetLossPercent = 10;
    const std::vector<SpeechPacket> packets = encoder.EncodeAll(input);
    EXPECT_EQ(Checksum(packets), mode.packets_checksum);
    EXPECT_EQ(Checksum(SpeechDecoder(rate_hz).DecodeAll(packets)), mode.decoded_checksum);
  }
}

// The long-term predictor's fit, with its smoothing towards the frame's mean gain and its weights for the quantiser,
// over every subframe length, lags over their whole range, every loudness and weights from the faintest to the largest.
// Only the last few bits of a fit change when a small term of its arithmetic does.
TEST(SpeechWireFormat, FitsTheLongTermPredictorAsEver) {
  constexpr int kSubframeLengths[] = {40, 60, 80, 120};  // 5 ms at each internal rate.
  Random random(3);
  uint32_t hash = 2166136261;
  const auto add = [&](int32_t value) {
    for (int byte = 0; byte < 4; ++byte)
      hash = (hash ^ ((static_cast<uint32_t>(value) >> (8 * byte)) & 0xFF)) * 16777619;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    const int subframe_length = kSubframeLengths[trial % 4];
    const int lag = random.Between(34, 286);
    const int loudness = 1 << (trial % 15);
    Pcm x(4 * subframe_length + 290);
    for (int16_t& sample : x)
      sample = static_cast<int16_t>(std::clamp(random.Between(-loudness, loudness), -32768, 32767));
    for (size_t n = 290; n < x.size(); ++n)
      x[n] = static_cast<int16_t>(std::clamp(x[n] / 4 + x[n - lag] * 3 / 4, -32768, 32767));
    SpeechEncFrame frame{};
    for (int32_t& subframe_lag : frame.pitchLags) subframe_lag = lag + random.Between(-2, 2);
    PerSubframe<int32_t> weights_q15;
    for (int32_t& weight_q15 : weights_q15) weight_q15 = random.Between(1, 1 << (trial % 16));
    SpeechEnc_LtpAnalysis(frame, &x[290], weights_q15, subframe_length);
    for (int k = 0; k < kSubframes; ++k) {
      for (const int16_t tap_q14 : frame.ltpTargetQ14[k]) add(tap_q14);
      for (const TapVector& row : frame.ltpWeightsQ18[k]) std::ranges::for_each(row, add);
    }
    add(frame.ltpPredCodGainQ7);
  }
  EXPECT_EQ(hash, 2692466862U);
}

// NLSFs to a filter at both orders, from widely spread to crowded together, where the filter's resonances are so sharp
// that its coefficients must be widened round after round to fit 16 bits.
TEST(SpeechWireFormat, TurnsNlsfsIntoAFilterAsEver) {
  Random random(9);
  uint32_t hash = 2166136261;
  for (int trial = 0; trial < 20000; ++trial) {
    const int order = trial % 2 == 0 ? 10 : 16;
    const int spread_q15 = 1 << (trial % 15);
    const int lowest_q15 = random.Between(0, 32767 - spread_q15);
    Nlsfs nlsf_q15{};
    for (int i = 0; i < order; ++i) nlsf_q15[i] = static_cast<int16_t>(lowest_q15 + random.Between(0, spread_q15));
    std::sort(nlsf_q15.begin(), nlsf_q15.begin() + order);
    const LpcQ12 lpc_q12 = SpeechCodec_Nlsf2A(nlsf_q15, order);
    for (int i = 0; i < order; ++i) hash = (hash ^ static_cast<uint16_t>(lpc_q12[i])) * 16777619;
  }
  EXPECT_EQ(hash, 4140622184U);
}

// The codec's resampler, between any two rates it takes, also those that no codec rate reaches: above 48 kHz it
// runs extra halving and doubling stages. Calls of 10 ms, the codec's own.
TEST(SpeechWireFormat, ResamplesAsEver) {
  const Pcm speech = SpeechDecoder(48000).DecodeAll(StoredPackets());
  constexpr int kRatesHz[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 96000, 192000};
  const std::pair<int, uint32_t> expected[] = {{8000, 541566086U},   {12000, 1540772714U}, {16000, 1680874751U},
                                               {24000, 2665738493U}, {32000, 2834919474U}, {44100, 977831077U},
                                               {48000, 2024904057U}, {96000, 2851488939U}, {192000, 3570575709U}};
  for (const auto& [from_hz, checksum] : expected) {
    Pcm all;
    for (const int to_hz : kRatesHz) {
      SpeechResampler resampler;
      SpeechCodec_ResamplerInit(resampler, from_hz, to_hz);
      for (int at = 0; at < from_hz / 5; at += from_hz / 100) {
        Pcm out(to_hz / 100);
        SpeechCodec_Resample(resampler, out.data(), &speech[at], from_hz / 100);
        all.insert(all.end(), out.begin(), out.end());
      }
    }
    EXPECT_EQ(Checksum(all), checksum) << from_hz;
  }
}

// The band narrows before each step down and widens after each step up, over seconds: a call whose bit rate falls
// and rises again, with pauses in which the steps may be taken.
TEST(SpeechWireFormat, ChangesItsBandAsEver) {
  const Pcm speech = SpeechDecoder(24000).DecodeAll(StoredPackets());
  Pcm talk;
  for (size_t at = 0; at + 9600 <= speech.size(); at += 9600) {
    talk = Concat(talk, Concat(PcmView(speech).subspan(at, 9600), Pcm(4800)));
  }
  SpeechEncoder encoder(24000, 30000);
  std::vector<SpeechPacket> packets;
  std::vector<int> rates_khz;
  for (int second = 0; second < 48; ++second) {
    encoder.control.bitRate = second >= 2 && second < 30 ? 5000 : 30000;
    const double from_s = second % 5;
    for (SpeechPacket& packet : encoder.EncodeAll(Between(talk, 24000, from_s, from_s + 1))) {
      rates_khz.push_back(TocOf(packet).internalRateKhz);
      packets.push_back(std::move(packet));
    }
  }
  rates_khz.erase(std::unique(rates_khz.begin(), rates_khz.end()), rates_khz.end());
  EXPECT_THAT(rates_khz, testing::ElementsAre(24, 16, 12, 8, 12, 16));
  EXPECT_EQ(Checksum(packets), 1652480950U);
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
