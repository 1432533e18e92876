/*
 * Drives the encoder through its public calls and, for the rate control and the top-band detector,
 * through the internal functions on a bare state. Expected values come from a second encoder, from
 * the decoder, or from the arithmetic written out again in the test. Settings are read from
 * encoder.control at each Encode, while the encoder keeps a partly filled packet and its chosen
 * internal rate between calls. Many cases therefore depend on where in a packet a setting changes,
 * and new encoders are made where a known start is needed.
 */
#include <gmock/gmock.h>

#include "codec/speech/common/vectors.h"
#include "codec/speech/encoder/control.h"
#include "codec/speech/encoder/rate_selection.h"
#include "speech_testing.h"
#include "support/measures.h"
#include "support/speech.h"

namespace varadid::speech {
namespace {

using namespace test;

// The parameter is the pair of sample rate in Hz and complexity. Each of the twelve combinations
// gets its own encoder at 26000 bit/s.
class SpeechModes : public testing::TestWithParam<std::tuple<int, int>> {
 protected:
  SpeechModes() { encoder_.control.complexity = std::get<1>(GetParam()); }

  // Has to stay the first member: frame_ and encoder_ are initialised from it, and members are
  // initialised in the order of their declaration.
  const int rate_hz_ = std::get<0>(GetParam());
  const size_t frame_ = rate_hz_ / 50;
  SpeechEncoder encoder_{rate_hz_, 26000};
};

INSTANTIATE_TEST_SUITE_P(RatesAndComplexities, SpeechModes,
                         testing::Combine(testing::Values(8000, 12000, 16000, 24000), testing::Values(0, 1, 2)));

TEST_P(SpeechModes, DecoderSynthesisEqualsTheQuantizersOutput) {
  Pcm input = Speech(rate_hz_, 2);
  // Signals that strain the quantizer: steep edges, digital silence, loud noise and a sine at full
  // scale.
  for (const Pcm& hard : {Square(110, rate_hz_, 0.2), Silence(rate_hz_, 0.1), WhiteNoise(rate_hz_, 0.2, 20000),
                          Sine(3000, rate_hz_, 0.2, 32767)}) {
    input = Concat(input, hard);
  }
  SpeechDecoder decoder(rate_hz_);
  for (size_t at = 0; at + frame_ <= input.size(); at += frame_) {
    // Frame 50 is one second in, so the jump in bit rate comes in the middle of the speech with
    // both sides already running.
    if (at / frame_ == 50) encoder_.control.bitRate = 100000;
    decoder.Decode(encoder_.Encode(PcmView(input).subspan(at, frame_)));
    // The error codes are negative, so the sum is zero only if both results are.
    ASSERT_EQ(encoder_.result + decoder.result, 0);
    // With the internal rate equal to the outer one, frame_ is also the frame length in the two
    // buffers compared next.
    ASSERT_EQ(decoder.state.internalRateKhz * 1000, rate_hz_);
    // Bit for bit, not nearly: both sides predict from their own past output, so a single
    // differing sample would make them drift apart.
    ASSERT_TRUE(std::ranges::equal(std::span(decoder.state.outputBuffer).first(frame_),
                                   std::span(encoder_.state.quantizer.xq).first(frame_)))
        << "frame " << at / frame_;
  }
}

TEST_P(SpeechModes, FindsThePitchOfAVowelAndNoneInNoise) {
  // Gives the lag, in samples, that the encoder holds after six frames of vowel. The 60 ms of
  // silence part the vowel from the one before, since the encoder is shared by all calls.
  const auto lag_found = [&](int period) {
    const Pcm vowel = Concat(Silence(rate_hz_, 0.06), Vowel(period, 6 * frame_));
    EXPECT_EQ(TocOf(encoder_.EncodeAll(vowel).back()).signalType[0], kVoiced) << period;
    return encoder_.state.prevLag;
  };
  for (const int pitch_hz : {80, 100, 125, 160, 200, 250, 333, 400}) {
    const int period = rate_hz_ / pitch_hz;
    const int slack = pitch_hz < 200 ? 2 : 0;  // A subframe without a pulse leaves its own lag open.
    EXPECT_NEAR(lag_found(period), period, slack) << pitch_hz;
    // Candidates are compared at 8 kHz, where a multiple of an exact period may fall better on the samples.
    EXPECT_NEAR(std::remainder(lag_found(period + 1), period + 1), 0, slack) << pitch_hz;
  }
  const std::vector<SpeechPacket> noise = encoder_.EncodeAll(WhiteNoise(rate_hz_, 0.4));
  // 0.4 s is 20 packets, of which three may still be mistaken for voiced.
  EXPECT_LE(std::ranges::count(noise, kVoiced, [](const SpeechPacket& p) { return TocOf(p).signalType[0]; }), 3);
}

TEST(SpeechEncoder, RefusesBadSettingsEveryTimeAndThenGoesOn) {
  // Each entry spoils good settings and names the result. The last two spoil two at once: a bad
  // packet length and a bad complexity add up to -9, while a bad loss percentage hides the bad
  // complexity and gives -5 alone.
  const std::pair<void (*)(SpeechEncoderControl&), int> cases[] = {
      {[](auto& c) { c.apiSampleRate = 22050; }, -2},
      {[](auto& c) { c.maxInternalSampleRate = 32000; }, -2},
      {[](auto& c) { c.packetSamples = 480; }, -3},
      {[](auto& c) { c.packetSamples = kInt32Max; }, -3},
      {[](auto& c) { c.packetLossPercent = -1; }, -5},
      {[](auto& c) { c.packetLossPercent = 101; }, -5},
      {[](auto& c) { c.complexity = 3; }, -6},
      {[](auto& c) { c.useInbandFec = 2; }, -7},
      {[](auto& c) { c.useDtx = 2; }, -8},
      {[](auto& c) { c.packetSamples = 0, c.complexity = -1; }, -3 - 6},
      {[](auto& c) { c.packetLossPercent = 120, c.complexity = 5; }, -5},
  };
  const Pcm frame = Vowel(100, 320);
  for (const auto& [spoil, result] : cases) {
    SpeechEncoder encoder;
    const SpeechEncoderControl good = encoder.control;
    spoil(encoder.control);
    // The second call shows that settings refused once are not taken as accepted the next time.
    for (int call = 0; call < 2; ++call) {
      EXPECT_THAT(encoder.Encode(frame), testing::IsEmpty());
      EXPECT_EQ(encoder.result, result);
    }
    encoder.control = good;
    // Equality with a new encoder shows that the refused calls left nothing behind, neither
    // settings nor the samples passed with them.
    EXPECT_EQ(encoder.Encode(frame), SpeechEncoder().Encode(frame)) << result;
  }
  SpeechEncoder hopeless;  // Every packet lost is still a loss percentage.
  hopeless.control.packetLossPercent = 100;
  EXPECT_THAT(hopeless.Encode(frame), testing::Not(testing::IsEmpty()));
  EXPECT_EQ(hopeless.result, 0);
}

TEST(SpeechEncoder, RefusesBadLengthsAndReportsItsSettings) {
  SpeechEncoder encoder(16000, 200000);
  // 330 is no multiple of 10 ms, which is 160 samples here; 640 is, but it is more than the 20 ms
  // packet holds.
  for (const int samples : {330, 640}) {
    encoder.Encode(Pcm(samples));
    EXPECT_EQ(encoder.result, kSpeechBadSampleCount);
  }
  encoder.control.packetSamples = 640;
  // Five bytes of room are too few for the packet, so it is dropped.
  EXPECT_THAT(encoder.Encode(Vowel(100, 640), 5), testing::IsEmpty());
  EXPECT_EQ(encoder.result, kSpeechPayloadBufferTooShort);
  // The dropped packet must not linger: the next 40 ms fill a packet of their own with exactly two
  // frames.
  EXPECT_EQ(TocOf(encoder.Encode(Vowel(100, 640))).framesInPacket, 2);

  SpeechEncoderControl reported;
  SpeechCodec_QueryEncoder(&encoder.state, &reported);
  // The bit rate comes back as used, not as asked: 200000 was cut to 100000.
  EXPECT_THAT(reported, testing::FieldsAre(16000, 16000, 640, 100000, 0, 1, 0, 0));
  // The target is in Q7, 128 to the dB, so this is 32 dB, the top of the curve checked further
  // down.
  EXPECT_EQ(encoder.state.targetSnrDbQ7, 32 * 128);

  // A bit rate outside 5000 to 100000, even a negative one, is moved to the nearer end and is no
  // error.
  for (const auto& [asked, used] : {std::pair{4999, 5000}, {-1, 5000}, {100001, 100000}}) {
    SpeechEncoder limited(16000, asked);
    limited.Encode(Vowel(100, 320));
    SpeechCodec_QueryEncoder(&limited.state, &reported);
    EXPECT_EQ(reported.bitRate, used) << asked;
  }
}

TEST(SpeechEncoder, FitsWhatTheRoomTakesAndDropsTheRest) {
  const Pcm speech = Speech(16000, 0.4);
  const auto new_encoder = [] {
    SpeechEncoder encoder(16000, 30000);
    encoder.control.useInbandFec = 1;
    encoder.control.packetLossPercent = 10;
    return encoder;
  };
  const std::vector<SpeechPacket> packets = new_encoder().EncodeAll(speech);
  // The first packet that carries a copy. Its index is also the number of frames before it, as
  // packets hold one frame here.
  const auto with_copy = std::ranges::find_if(packets, [](const SpeechPacket& p) { return TocOf(p).redundancy > 0; });
  ASSERT_NE(with_copy, packets.end());
  const size_t index = with_copy - packets.begin();
  const SpeechPacket& whole = *with_copy;
  const int copy_bytes = [&] {
    SpeechPacket copy(whole.size());
    int bytes = 0;
    SpeechCodec_GetRedundantFrame(whole.data(), static_cast<int>(whole.size()), 1, copy.data(), &bytes);
    return bytes;
  }();
  ASSERT_GT(copy_bytes, 0);
  // The copy lies at the end of the packet, so what precedes it is the main stream, and cutting
  // there gives the packet without its copy.
  const int stream_bytes = static_cast<int>(whole.size()) - copy_bytes;

  // The packet with its copy, without the copy when that does not fit too, or nothing.
  for (const auto& [room, expected, result] :
       {std::tuple{std::ssize(whole), whole, kSpeechOk},
        {std::ssize(whole) - 1, SpeechPacket(whole.begin(), whole.begin() + stream_bytes), kSpeechOk},
        {stream_bytes, SpeechPacket(whole.begin(), whole.begin() + stream_bytes), kSpeechOk},
        {stream_bytes - 1, SpeechPacket(), kSpeechPayloadBufferTooShort}}) {
    SpeechEncoder encoder = new_encoder();
    // Encoding depends on the past, so the encoder is first brought to where it stood before the
    // packet under test. The limit on the room then applies to that one packet alone.
    encoder.EncodeAll(PcmView(speech).first(320 * index));
    EXPECT_EQ(encoder.Encode(PcmView(speech).subspan(320 * index, 320), static_cast<int>(room)), expected) << room;
    EXPECT_EQ(encoder.result, result) << room;
  }
}

// The SNR aimed at follows the bit rate along a curve of eight points per internal rate, straight between them.
TEST(SpeechEncoder, AimsAtTheSnrItsCurveGivesForEveryBitRate) {
  // In half dB: 19 is 9.5 dB and 64 is 32 dB. Entry k belongs to entry k of each list of bit rates
  // below.
  constexpr int64_t kSnrDbQ1[] = {19, 31, 35, 39, 43, 47, 54, 64};
  const std::pair<int, std::array<int64_t, 8>> curves[] = {
      {8, {0, 8000, 9000, 11000, 13000, 16000, 22000, 100000}},
      {12, {0, 10000, 12000, 14000, 17000, 21000, 28000, 100000}},
      {16, {0, 11000, 14000, 17000, 21000, 26000, 36000, 100000}},
      {24, {0, 13000, 16000, 19000, 25000, 32000, 46000, 100000}},
  };
  for (const auto& [rate_khz, rates] : curves) {
    SpeechEncState state;
    SpeechEnc_InitState(state);
    state.apiSampleRate = rate_khz * 1000;
    state.maxInternalRateKhz = rate_khz;
    for (int32_t bit_rate = 100000; bit_rate >= 5000; --bit_rate) {
      // Cleared by hand before each call, as no payload is made here that would end the packet.
      state.controlledSinceLastPayload = false;
      ASSERT_EQ(SpeechEnc_Control(state, 20, bit_rate, 0, 0, 1), kSpeechOk);
      ASSERT_EQ(state.internalRateKhz, rate_khz);
      // Finds the first point at or above the bit rate; the segment runs from k - 1 to k. The last
      // point is 100000, so the search ends inside the list.
      int k = 1;
      while (rates[k] < bit_rate) ++k;
      // Multiplying by 64 takes half dB to Q7. The place within the segment is cut to 64ths before
      // it is multiplied, and another order would round differently. At 8 kHz and 12000 bit/s, k
      // is 4: 39 * 64 + (1000 << 6) / 2000 * 4 = 2496 + 128 = 2624, or 20.5 dB.
      const int64_t expected = kSnrDbQ1[k - 1] * 64 + ((bit_rate - rates[k - 1]) << 6) / (rates[k] - rates[k - 1]) *
                                                          (kSnrDbQ1[k] - kSnrDbQ1[k - 1]);
      ASSERT_EQ(state.targetSnrDbQ7, expected) << rate_khz << " kHz at " << bit_rate;
    }
  }
}

// A redundant copy only where the bit rate affords it and more than 1 % of the packets get lost; the more loss, the
// finer the copy and the more SNR the main stream gives up for it.
TEST(SpeechEncoder, SpendsOnRedundancyWhatTheLossAsks) {
  for (const auto& [rate_khz, least_bit_rate] : {std::pair{8, 9000}, {12, 12000}, {16, 15000}, {24, 18000}}) {
    // One bit per second below the threshold and right on it, so a shift in either direction
    // fails.
    for (const int bit_rate : {least_bit_rate - 1, least_bit_rate}) {
      for (const int use_fec : {0, 1}) {
        SpeechEncState state;
        SpeechEnc_InitState(state);
        state.apiSampleRate = rate_khz * 1000;
        state.maxInternalRateKhz = rate_khz;
        state.useInbandFec = use_fec;
        // A first call at 100000 bit/s, so the loop starts from a state that has already been
        // controlled once.
        SpeechEnc_Control(state, 20, 100000, 0, 0, 1);
        for (int loss_percent = 0; loss_percent <= 100; ++loss_percent) {
          state.controlledSinceLastPayload = false;
          ASSERT_EQ(SpeechEnc_Control(state, 20, bit_rate, loss_percent, 0, 1), kSpeechOk);
          const bool enabled = use_fec && bit_rate >= least_bit_rate && loss_percent > 1;
          SCOPED_TRACE(testing::Message() << rate_khz << " kHz at " << bit_rate << ", " << loss_percent << " %");
          ASSERT_EQ(state.lbrrEnabled, enabled);
          // In Q8, 256 to the dB. A loss of 2 % gives 1536 - 128 * 7 = 640, or 2.5 dB; 15 % gives
          // 1408, or 5.5 dB; from 16 % on it stays at 6 dB. Halving drops the remainder, so 3 %
          // counts like 2 %.
          ASSERT_EQ(state.fecSnrCompQ8, enabled ? 1536 - 128 * (loss_percent < 16 ? 8 - loss_percent / 2 : 0) : 0);
        }
      }
    }
  }
}

TEST(SpeechEncoder, MakesTheSamePacketsHoweverTheInputIsCut) {
  for (const int rate_hz : {16000, 44100}) {
    const Pcm speech = Speech(rate_hz, 1.2);
    const auto new_encoder = [&] {
      SpeechEncoder encoder(rate_hz);
      // 60 ms per packet, so 1.2 s makes 20 whole packets.
      encoder.control.packetSamples *= 3;
      return encoder;
    };
    const std::vector<SpeechPacket> expected = new_encoder().EncodeAll(speech);
    SpeechEncoder encoder = new_encoder();
    std::vector<SpeechPacket> packets;
    Random random;
    for (PcmView rest = speech; !rest.empty();) {
      // Whole steps of 10 ms, 441 samples at 44100 Hz, since other lengths are refused. The speech
      // is itself a multiple of that, so the shortened last piece is valid too.
      const size_t samples = std::min<size_t>(random.Between(1, 6) * rate_hz / 100, rest.size());
      // An empty result just means that the packet is not full yet. No piece is longer than a
      // packet, so one call cannot complete two.
      if (SpeechPacket packet = encoder.Encode(rest.first(samples)); !packet.empty()) packets.push_back(packet);
      ASSERT_EQ(encoder.result, 0);
      rest = rest.subspan(samples);
    }
    EXPECT_EQ(packets, expected) << rate_hz;
  }
}

TEST(SpeechEncoder, ChangesItsRateOnlyBetweenPackets) {
  SpeechEncoder encoder;
  encoder.control.packetSamples = 640;
  const Pcm speech = Speech(16000, 0.04);
  encoder.Encode(PcmView(speech).first(320));
  // The change comes with the 40 ms packet half full. That packet still goes out at 16 kHz, and
  // the next one is the first at 8.
  encoder.control.maxInternalSampleRate = 8000;
  // From here on every call ends one packet and begins the next.
  for (const int rate_khz : {16, 8, 8}) {
    const SpeechPacketToc toc = TocOf(encoder.Encode(speech));
    EXPECT_EQ(toc.framesInPacket, 2);
    EXPECT_EQ(toc.internalRateKhz, rate_khz);
  }
}

TEST(SpeechEncoder, StartsAndStepsUpAtItsThresholds) {
  const Pcm silence = Silence(48000, 0.02);
  for (const auto& [bit_rate, rate_khz] :
       {std::pair{9999, 8}, {10000, 12}, {13999, 12}, {14000, 16}, {24999, 16}, {25000, 24}}) {
    // A new encoder per case, since the rate to start at is chosen from the bit rate without any
    // history. Each pair in the list sits on both sides of one threshold.
    SpeechEncoder encoder(48000, bit_rate);
    EXPECT_EQ(TocOf(encoder.Encode(silence)).internalRateKhz, rate_khz) << bit_rate;
  }
  // Held down by the caller first; let go, it climbs in a pause if the bit rate is enough.
  for (const auto& [from_khz, bit_rate, rate_khz] :
       {std::tuple{8, 13999, 8}, {8, 14000, 12}, {12, 17999, 12}, {12, 18000, 16}, {16, 29999, 16}, {16, 30000, 24}}) {
    // Climbing asks for more than starting does: 12 kHz needs 14000 instead of 10000, 16 kHz 18000
    // instead of 14000, 24 kHz 30000 instead of 25000. That gap keeps a bit rate near a threshold
    // from switching the rate back and forth.
    SpeechEncoder encoder(48000, bit_rate);
    encoder.control.maxInternalSampleRate = from_khz * 1000;
    encoder.EncodeAll(Silence(48000, 0.1));
    encoder.control.maxInternalSampleRate = 24000;
    EXPECT_EQ(TocOf(encoder.EncodeAll(Silence(48000, 0.1)).back()).internalRateKhz, rate_khz)
        << from_khz << " kHz at " << bit_rate;
  }
}

// A packet that ends within a call hands its settings to the next one only where that cannot end within the same
// call: a call returns at most one packet, so none is lost.
TEST(SpeechEncoder, GivesANewPacketLengthOnlyToAPacketThatCanHoldTheRestOfTheCall) {
  const Pcm speech = Speech(16000, 0.2);
  // Takes its arguments in milliseconds; 16 samples make one at 16 kHz.
  const auto piece = [&](size_t from_ms, size_t ms) { return PcmView(speech).subspan(16 * from_ms, 16 * ms); };
  SpeechEncoder encoder;
  encoder.control.packetSamples = 640;
  EXPECT_THAT(encoder.Encode(piece(0, 30)), testing::IsEmpty());
  encoder.control.packetSamples = 320;
  // Ends the 40 ms packet; the 20 ms left would make a whole packet of the new length, so the old one goes on.
  EXPECT_EQ(TocOf(encoder.Encode(piece(30, 30))).framesInPacket, 2);
  // The 20 ms left over and these 20 ms fill the second long packet. It ends exactly with the
  // call, nothing remains to be placed, and the new length can take over.
  EXPECT_EQ(TocOf(encoder.Encode(piece(60, 20))).framesInPacket, 2);
  EXPECT_EQ(TocOf(encoder.Encode(piece(80, 20))).framesInPacket, 1);
  EXPECT_EQ(encoder.result, kSpeechOk);
}

TEST(SpeechEncoder, SendsOneFrameInTwentyOneDuringSilence) {
  SpeechEncoder encoder;
  encoder.control.useDtx = 1;
  const std::vector<SpeechPacket> packets = encoder.EncodeAll(Concat(Silence(16000, 1.4), Vowel(100, 640)));
  std::vector<int> sent;
  for (int i = 0; i < std::ssize(packets); ++i) {
    // Numbers the packets from one, so number 26 in the list below is packets[25].
    if (!packets[i].empty()) sent.push_back(i + 1);
  }
  // Silence lasts for 70 packets. After the first five, twenty are left out for each one sent, at
  // 26, 47 and 68. The vowel in 71 and 72 ends the pause at once, without waiting for 89.
  EXPECT_THAT(sent, testing::ElementsAre(1, 2, 3, 4, 5, 26, 47, 68, 71, 72));
  EXPECT_EQ(TocOf(packets[25]).voiceActivity[0], 0);
  EXPECT_EQ(TocOf(packets[71]).voiceActivity[0], 1);
}

TEST(SpeechEncoder, NeverExceedsThePacketLimit) {
  SpeechEncoder encoder(24000, 100000);
  encoder.control.useInbandFec = 1;
  encoder.control.packetLossPercent = 20;
  SpeechDecoder decoder;
  for (int frames = 1; frames <= kSpeechMaxFramesPerPacket; ++frames) {
    // 480 samples are 20 ms at 24 kHz. The calls below pass one whole packet each, so no packet is
    // pending when the length changes.
    encoder.control.packetSamples = 480 * frames;
    for (int i = 0; i < 3; ++i) {
      const SpeechPacket packet = encoder.Encode(WhiteNoise(24000, 0.02 * frames, 8000, i + 1));
      // Noise at the highest bit rate may be too much for the range encoder, and failing is
      // allowed; what does come out must keep to the limit.
      EXPECT_THAT(encoder.result, testing::AnyOf(kSpeechOk, kSpeechRangeEncoderFailed));
      EXPECT_LE(std::ssize(packet), kSpeechMaxPayloadBytes);
      decoder.DecodeAll({&packet, 1});
    }
  }
}

/// The internal rates, in turn, of a stream of short vowels with pauses between them.
std::vector<int> RatesWhileTalking(SpeechEncoder& encoder, SpeechDecoder& decoder, int seconds) {
  const int rate_hz = encoder.control.apiSampleRate;
  // The vowel is made at 12 kHz, 0.8 s with a pitch of 150 Hz, and so holds nothing much above 6
  // kHz however high the outer rate. The silence fills up the second and gives the encoder a pause
  // in which to change its rate.
  const Pcm second = Concat(Resample(Vowel(80, 9600), 12000, rate_hz), Silence(rate_hz, 0.2));
  std::vector<int> rates_khz;
  for (int i = 0; i < seconds; ++i) {
    const std::vector<SpeechPacket> packets = encoder.EncodeAll(second);
    EXPECT_NEAR(GainDb(second, decoder.DecodeAll(packets)), -2, 4);
    for (const SpeechPacket& packet : packets) rates_khz.push_back(TocOf(packet).internalRateKhz);
  }
  // Drops only repeats that stand side by side, so a return to an earlier rate stays visible: 24,
  // 24, 16, 24 becomes 24, 16, 24.
  rates_khz.erase(std::unique(rates_khz.begin(), rates_khz.end()), rates_khz.end());
  return rates_khz;
}

TEST(SpeechEncoder, StepsItsInternalRateWithTheBitRate) {
  SpeechEncoder encoder(48000, 18000);
  encoder.control.complexity = 0;
  SpeechDecoder decoder(48000);
  EXPECT_THAT(RatesWhileTalking(encoder, decoder, 1), testing::ElementsAre(16));
  encoder.control.bitRate = 5000;
  // The list begins with 16 because the new bit rate does not take effect at once. The rate then
  // goes down one step at a time, without skipping 12.
  EXPECT_THAT(RatesWhileTalking(encoder, decoder, 17), testing::ElementsAre(16, 12, 8));
  encoder.control.bitRate = 20000;
  // 20000 bit/s is enough to climb to 16 kHz but short of the 30000 that 24 kHz asks for.
  EXPECT_THAT(RatesWhileTalking(encoder, decoder, 8), testing::ElementsAre(12, 16));
}

// The watch for content above 8 kHz, step by step: three high-pass sections, the energy of what they
// let through against a threshold, a count of the samples above it.
TEST(SpeechEncoder, WatchesTheTopBandToTheBit) {
  constexpr Biquad<int16_t> kSectionsQ13[] = {
      {{575, -948, 575}, {14613, 6868}}, {{575, -221, 575}, {12883, 7337}}, {{575, 104, 575}, {11586, 7911}}};
  Pcm input = Concat(Concat(Speech(24000, 1.5), WhiteNoise(24000, 0.3, 40)),
                     Concat(Speech(24000, 1, Talker::kPlayer), WhiteNoise(24000, 0.6, 3000)));
  for (int rms = 2; rms <= 9; ++rms) input = Concat(input, WhiteNoise(24000, 0.12, rms, rms));  // Near the threshold.
  for (const int call_samples : {240, 480, 960}) {
    BandwidthDetector detector{};
    std::array<FilterState, 3> states{};
    int32_t above_count = 0;
    bool detected = false;
    for (size_t at = 0; at + call_samples <= input.size(); at += call_samples) {
      // At most 480 samples are filtered and measured, even in a call of 960, although the count
      // below moves by the whole length of the call.
      const int n = std::min(call_samples, 480);
      Pcm high(input.begin() + at, input.begin() + at + n);
      // The sections run one after the other in place, each on the output of the one before. Their
      // states must outlive the loop over the calls, or the filter would start from rest each
      // time.
      for (int s = 0; s < 3; ++s) SpeechCodec_Biquad(high.data(), kSectionsQ13[s], states[s], high.data(), n);
      const Energy energy = SpeechCodec_SumSqrShift(high.data(), n);
      // The energy comes scaled down by a shift, so the threshold of ten per sample is shifted
      // alike: 480 samples give 4800, or 1200 at a shift of 2. The count goes up or down by the
      // call's length and stops at zero.
      above_count = std::max(above_count + (energy.value > (10 * n) >> energy.shift ? call_samples : -call_samples), 0);

      SpeechEnc_DetectSuperWideband(detector, &input[at], call_samples);
      ASSERT_EQ(detector.swbHighpassState, states) << call_samples << " at " << at;
      ASSERT_EQ(detector.swbSamplesAboveThreshold, above_count) << call_samples << " at " << at;
      // 7200 samples are 0.3 s at 24 kHz and must be exceeded: in calls of 480 that takes 16 in a
      // row from zero, not 15. Once set, the flag stays.
      detected = detected || above_count > 7200;
      ASSERT_EQ(detector.swbDetected, detected) << call_samples << " at " << at;
    }
    EXPECT_TRUE(detected);
  }
}

// Energy that only reaches the threshold is not above it: clicks from rest whose filtered energy is exactly ten per
// sample of the call.
TEST(SpeechEncoder, CountsTheTopBandAtItsThresholdAsEmpty) {
  constexpr Biquad<int16_t> kSectionsQ13[] = {
      {{575, -948, 575}, {14613, 6868}}, {{575, -221, 575}, {12883, 7337}}, {{575, 104, 575}, {11586, 7911}}};
  int cases = 0;
  for (int click = 1; click <= 300; ++click) {
    Pcm high(480);
    high[0] = static_cast<int16_t>(click);
    std::array<FilterState, 3> states{};
    for (int s = 0; s < 3; ++s) SpeechCodec_Biquad(high.data(), kSectionsQ13[s], states[s], high.data(), 480);
    // An output sample does not depend on later input, so the first n samples of one long response
    // equal those of a call with n samples, and one filtering serves all lengths.
    for (int n = 1; n <= 480; ++n) {
      const Energy energy = SpeechCodec_SumSqrShift(high.data(), n);
      // Keeps only the exact ties. There, a comparison with "at least" instead of "above" would
      // count the call, and the check below would fail.
      if (energy.value != (10 * n) >> energy.shift) continue;
      Pcm in(n);
      in[0] = static_cast<int16_t>(click);
      BandwidthDetector detector{};
      SpeechEnc_DetectSuperWideband(detector, in.data(), n);
      EXPECT_EQ(detector.swbSamplesAboveThreshold, 0) << "a click of " << click << " in " << n << " samples";
      ++cases;
    }
  }
  // Without this the test would also pass if no click ever hit the threshold exactly.
  EXPECT_GT(cases, 3);
}

TEST(SpeechEncoder, GivesUpTheTopBandWhenItStaysEmpty) {
  SpeechEncoder encoder(24000, 40000);
  encoder.control.complexity = 0;
  SpeechDecoder decoder(24000);
  // 40000 bit/s is above the 30000 needed to climb to 24 kHz. The empty top band is borne for
  // these 15 s and given up within the next 10.
  EXPECT_THAT(RatesWhileTalking(encoder, decoder, 15), testing::ElementsAre(24));
  EXPECT_THAT(RatesWhileTalking(encoder, decoder, 10), testing::ElementsAre(24, 16));

  SpeechEncoder with_hiss(24000, 40000);
  // 0.4 s is 9600 samples, enough to take the count past 7200.
  with_hiss.EncodeAll(WhiteNoise(24000, 0.4, 100));
  EXPECT_TRUE(with_hiss.state.bandwidth.swbDetected);
}

}  // namespace
}  // namespace varadid::speech
