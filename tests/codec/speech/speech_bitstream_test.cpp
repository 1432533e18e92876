/*
 * Checks the speech codec's bitstream from the range coder upwards: symbols, probability tables,
 * pulses, gains and whole packets. Most tests write a stream with the codec's own encoder, cut it
 * to a packet and expect the decoder to return the same values, or the right error for a damaged
 * or overlong one. The gain coding is also held against separate wide-integer arithmetic. The
 * packet tests write frame parameters and termination symbols by hand, which lets them build
 * streams that break the rules on frame counts.
 */
#include <gmock/gmock.h>

#include "codec/speech/common/gains.h"
#include "codec/speech/common/pulses.h"
#include "codec/speech/encoder/frame_writer.h"
#include "codec/speech/tables/codebooks.h"
#include "codec/speech/tables/symbol_models.h"
#include "reference/notation.h"
#include "speech_testing.h"
#include "support/measures.h"

namespace varadid::speech {
namespace {

using namespace test;

SpeechRangeCoder NewEncoder() {
  SpeechRangeCoder coder;
  SpeechCodec_RangeEncInit(coder);
  return coder;
}

// The length is read before the wrap-up and the packet is cut to it, so a packet has just the
// bytes that the coder reported for its symbols.
SpeechPacket Finish(SpeechRangeCoder& coder) {
  const int bytes = SpeechCodec_RangeGetLength(coder).bytes;
  SpeechCodec_RangeEncWrapUp(coder);
  return {coder.buffer.begin(), coder.buffer.begin() + bytes};
}

SpeechRangeCoder NewDecoder(const SpeechPacket& packet) {
  SpeechRangeCoder coder{};
  SpeechCodec_RangeDecInit(coder, packet.data(), static_cast<int>(packet.size()));
  return coder;
}

TEST(SpeechRangeCoder, GivesSymbolsBackWhateverFollowsTheStream) {
  constexpr SymbolModel kLopsided = {kCdfOf<1, 2, 300, 65000, 65534>, 3};  // Its ends make runs of 0xFF and carries.
  Random random;
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<int> symbols(random.Between(1, 60));
    SpeechRangeCoder encoder = NewEncoder();
    // The symbols are drawn evenly although the model gives its outer ones a width of only one or
    // two, so the costly, rare ones turn up in nearly every trial. The assignment inside the call
    // records each symbol as it is encoded.
    for (int& symbol : symbols) SpeechCodec_RangeEncode(encoder, symbol = random.Between(0, 5), kLopsided);
    SpeechPacket packet = Finish(encoder);
    const auto bytes = std::ssize(packet);
    // Between zero and four foreign bytes follow, all ones in even trials and all zeros in odd
    // ones: trial 4 adds four bytes of 0xFF, trial 5 none.
    packet.insert(packet.end(), trial % 5, trial % 2 == 0 ? 0xFF : 0);

    SpeechRangeCoder decoder = NewDecoder(packet);
    for (const int symbol : symbols) ASSERT_EQ(SpeechCodec_RangeDecode(decoder, kLopsided), symbol) << trial;
    // The decoder has to find the end of the stream from the symbols alone, since it was given the
    // longer size.
    ASSERT_EQ(SpeechCodec_RangeGetLength(decoder).bytes, bytes);
    SpeechCodec_RangeCheckAfterDecoding(decoder);
    ASSERT_EQ(decoder.error, kRangeOk);
  }
}

TEST(SpeechRangeCoder, ReportsWhatIsWrongWithAStream) {
  SpeechRangeCoder encoder = NewEncoder();
  SpeechCodec_RangeEncode(encoder, 1, kSeedModel);
  SpeechPacket badly_padded = Finish(encoder);
  // Flipping the lowest bit of the last byte spoils the padding of ones but leaves the symbol
  // readable, so the error appears only in the check at the end.
  badly_padded.back() ^= 1;
  for (const auto& [packet, error] : {std::pair{badly_padded, kRangeEndCheckFailed},
                                      {SpeechPacket(4, 0xFF), kRangeSymbolOutsideCdf},
                                      {SpeechPacket(1025, 0x80), kRangePayloadTooLong}}) {
    SpeechRangeCoder decoder = NewDecoder(packet);
    SpeechCodec_RangeDecode(decoder, kSeedModel);
    // The end check is skipped once decoding has failed, so the error compared below is the one
    // that decoding itself reported.
    if (decoder.error == kRangeOk) SpeechCodec_RangeCheckAfterDecoding(decoder);
    EXPECT_EQ(decoder.error, error);
    // After an error the decoder keeps returning 0, so a caller may read on and look at the error
    // later.
    EXPECT_EQ(SpeechCodec_RangeDecode(decoder, kSeedModel), 0);
  }

  // Filling the buffer stops at its end: nothing beyond it is touched.
  struct {
    SpeechRangeCoder coder;
    // A write that runs past the end of the coder lands in these bytes and changes the pattern.
    std::array<uint8_t, 8> after;
  } guarded;
  guarded.after.fill(0x5A);
  SpeechCodec_RangeEncInit(guarded.coder);
  for (int i = 0; i < 5000; ++i) SpeechCodec_RangeEncode(guarded.coder, 2, kSeedModel);
  EXPECT_EQ(guarded.coder.error, kRangeWriteBeyondBuffer);
  // The wrap-up is called with the error already set, because it writes as well and must also stay
  // inside the buffer.
  SpeechCodec_RangeEncWrapUp(guarded.coder);
  EXPECT_THAT(guarded.after, testing::Each(0x5A));
}

// The flush pads the last byte with ones even when the stream ends on the buffer's last byte, so a payload of the
// largest size passes the decoder's end check like any other.
TEST(SpeechRangeCoder, PadsAStreamThatFillsTheWholeBuffer) {
  constexpr SymbolModel kHalves = {kCdfOf<32768>, 1};  // About one bit a symbol.
  Random random;
  SpeechRangeCoder encoder = NewEncoder();
  std::vector<int> symbols;
  // The loop stops only when the stream has reached the last byte of the buffer and its bit count
  // is not a multiple of eight. With a multiple of eight there would be no bits left to pad and
  // the test would prove nothing, so another symbol is added.
  for (StreamLength length{};
       (length = SpeechCodec_RangeGetLength(encoder)).bytes < encoder.length || length.bits % 8 == 0;) {
    ASSERT_LE(length.bytes, encoder.length);
    symbols.push_back(random.Between(0, 1));
    SpeechCodec_RangeEncode(encoder, symbols.back(), kHalves);
  }
  const SpeechPacket packet = Finish(encoder);
  ASSERT_EQ(encoder.error, kRangeOk);
  ASSERT_EQ(std::ssize(packet), kSpeechMaxPayloadBytes);

  SpeechRangeCoder decoder = NewDecoder(packet);
  for (const int symbol : symbols) ASSERT_EQ(SpeechCodec_RangeDecode(decoder, kHalves), symbol);
  SpeechCodec_RangeCheckAfterDecoding(decoder);
  EXPECT_EQ(decoder.error, kRangeOk);
}

TEST(SpeechRangeCoder, ReadsZerosPastTheEndOfAPayload) {
  constexpr SymbolModel kLopsided = {kCdfOf<1, 2, 300, 65000, 65534>, 3};
  Random random;
  SpeechPacket earlier(64);
  for (uint8_t& byte : earlier) byte = static_cast<uint8_t>(random.Next());
  for (int bytes = 0; bytes <= 8; ++bytes) {
    const SpeechPacket packet(earlier.begin(), earlier.begin() + bytes);
    SpeechRangeCoder fresh = NewDecoder(packet);
    SpeechRangeCoder reused = NewDecoder(earlier);  // A longer payload was there before.
    SpeechCodec_RangeDecInit(reused, packet.data(), bytes);
    // Both decoders read the same short payload, down to an empty one, and differ only in what
    // their buffers held before. Any leftover byte that was read would sooner or later make the
    // symbols differ.
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(SpeechCodec_RangeDecode(reused, kLopsided), SpeechCodec_RangeDecode(fresh, kLopsided)) << bytes;
    }
    EXPECT_EQ(reused.error, fresh.error);
  }
}

TEST(SpeechTables, LeaveRoomForEverySymbol) {
  const auto check = [](SymbolModel model, size_t symbols) {
    // A model of n symbols has n + 1 bounds. They must rise strictly from 0 to the total: with
    // bounds 0, 5, 5 the second symbol would have no width and could not be coded.
    const std::span cdf(model.cdf, symbols + 1);
    EXPECT_TRUE(cdf.front() == 0 && cdf.back() == kCdfTotal && model.startIndex < static_cast<int>(symbols) &&
                std::ranges::adjacent_find(cdf, std::greater_equal<>()) == cdf.end())
        << testing::PrintToString(std::vector(cdf.begin(), cdf.end()));
  };
  for (const SignalType type : {kVoiced, kUnvoiced}) {
    check(GainModel(type, 0, false), kGainLevels);
    check(GainModel(type, 1, false), kGainSteps);
    check(RateLevelModel(type), kRateLevels);
    for (const int order : {10, 16}) {
      const NlsfCodebook& codebook = NlsfCodebookFor(order, type);
      for (size_t s = 0; s < codebook.stages.size(); ++s) check(codebook.models[s], codebook.stages[s].size);
    }
  }
  for (const int rate_khz : kInternalRatesKhz) {
    check(LagModel(rate_khz), LagCount(rate_khz));
    check(ContourModel(rate_khz), rate_khz == 8 ? kNarrowbandContours : kContours);
  }
  for (const LtpCodebook& codebook : kLtpCodebooks) check(codebook.model, codebook.vectorsQ14.size());
  // The loop includes `kRateLevels` itself, one more model than there are levels to choose from,
  // because the counts that follow an escape are coded with it.
  for (int level = 0; level <= kRateLevels; ++level) check(PulseCountModel(level), kCountSymbols);
  for (int context = 0; context < kSignContexts; ++context) check(SignModel(context), 2);
  for (int depth = 0; depth < kShellDepth; ++depth) {
    // A count of n can be split in n + 1 ways, from 0 to n in the first part. A count of 0 leaves
    // nothing to choose, so the loop starts at 1.
    for (int count = 1; count <= kMaxPulseCount; ++count) check(ShellModel(depth, count), count + 1);
  }
}

TEST(SpeechPulses, ComeBackAtEveryDensity) {
  Random random;
  for (const int largest : {0, 1, 2, 5, 40, 127}) {
    for (const double density : {0.02, 0.3, 1.0}) {
      std::vector<int8_t> pulses(kMaxFrameLength);
      // The range is symmetric and ends at 127, so each value fits in `int8_t`. A largest value of
      // 0 gives an all-zero frame at every density.
      for (int8_t& pulse : pulses)
        pulse = static_cast<int8_t>(random.Uniform() < density ? random.Between(-largest, largest) : 0);
      SpeechRangeCoder encoder = NewEncoder();
      SpeechCodec_EncodePulses(encoder, {}, pulses);

      std::vector<int32_t> decoded(pulses.size());
      SpeechRangeCoder decoder = NewDecoder(Finish(encoder));
      SpeechCodec_DecodePulses(decoder, {}, decoded);
      EXPECT_THAT(decoded, testing::ElementsAreArray(pulses)) << largest << " at " << density;
    }
  }
}

TEST(SpeechPulses, AreRefusedAfterMoreThanSevenEscapes) {
  for (const int escapes : {7, 8}) {
    SpeechRangeCoder encoder = NewEncoder();
    SpeechCodec_RangeEncode(encoder, 0, RateLevelModel(kVoiced));
    for (int i = 0; i <= escapes; ++i) {
      // The first count uses the model of the rate level written above, and each one after an
      // escape uses the extra model. Seven escapes therefore make eight count symbols, the last of
      // them 0.
      SpeechCodec_RangeEncode(encoder, i < escapes ? kEscapeCount : 0, PulseCountModel(i == 0 ? 0 : kRateLevels));
    }
    // Each escape stands for one low bit per pulse, so seven of them need seven bits for every
    // position in the block. All are zero, which leaves no pulse that would need a sign.
    for (int bit = 0; bit < escapes * kShellBlockLength; ++bit) SpeechCodec_RangeEncode(encoder, 0, kLowBitModel);
    SpeechRangeCoder decoder = NewDecoder(Finish(encoder));
    std::array<int32_t, kShellBlockLength> pulses;
    SpeechCodec_DecodePulses(decoder, {}, pulses);
    EXPECT_EQ(decoder.error == kRangeOk, escapes == 7);
  }
}

TEST(SpeechGains, RiseAtOnceAndFallFourStepsAtATime) {
  PerSubframe<int32_t> gains_q16 = {10 << 16, 4000 << 16, 1 << 17, 1 << 17};
  int32_t encoder_level = 1;
  int32_t decoder_level = 1;
  const PerSubframe<int32_t> indices = SpeechCodec_GainsQuant(gains_q16, encoder_level, false);
  // The first index is the level itself, 10. The others are steps plus 4: 44 climbs by the full 40
  // to level 50, and each 0 falls by 4, to 46 and then 42.
  EXPECT_THAT(indices, testing::ElementsAre(10, 44, 0, 0));
  EXPECT_EQ(SpeechCodec_GainsDequant(indices, decoder_level, false), gains_q16);
  EXPECT_NEAR(Db(gains_q16[0] / 655360.0), -0.65, 0.7);
  // An absolute index of 0 takes the decoder from level 42 straight to 0, and a 4 means no change,
  // so the last gain is still the lowest one, `Log2Lin(2176)` or 1 << 17.
  EXPECT_EQ(SpeechCodec_GainsDequant({0, 4, 4, 4}, decoder_level, false).back(), 2 << 16);
}

// Both directions of the gain coding, step by step, over gains from silence to full scale and levels
// carried from frame to frame.
TEST(SpeechGains, FollowTheirArithmeticToTheBit) {
  using namespace reference::speech;
  const auto dequantised_q16 = [](int64_t level) {
    // The logarithm is in Q7: level 0 sits at 2176, which is 17 * 128, and each level adds about
    // 27.08. The cap of 3967 is the last value before `Log2Lin` saturates.
    return Log2Lin(std::min(2176 + 27 * level + ((5201 * level) >> 16), int64_t{3967}));
  };
  Random random;
  int32_t encoder_level = 1;
  int32_t decoder_level = 1;
  int64_t expected_level = 1;
  for (int frame = 0; frame < 20000; ++frame) {
    const bool conditional = frame % 3 != 0;
    PerSubframe<int32_t> gains_q16;
    // The random shift spreads the gains over all magnitudes instead of crowding them near the
    // top. The lower limit of 1 is needed because the logarithm is defined only above zero.
    for (int32_t& gain : gains_q16) gain = std::max(random.Between(1, 2147483647) >> random.Between(0, 30), 1);

    PerSubframe<int64_t> expected_indices;
    PerSubframe<int64_t> expected_gains;
    for (int k = 0; k < kSubframes; ++k) {
      int64_t i = Mulwb(2420, Lin2Log(gains_q16[k]) - 2176);
      // The product rounds down, so a level below the previous one is moved up by one. Rounding
      // thus leans towards the previous level in both directions.
      if (i < expected_level) ++i;
      if (k == 0 && !conditional) {
        // An absolute index is not free to fall either: from level 50 the lowest it can reach is
        // 46.
        i = std::max(std::clamp<int64_t>(i, 0, 63), expected_level - 4);
        expected_indices[k] = expected_level = i;
      } else {
        const int64_t delta = std::clamp<int64_t>(i - expected_level, -4, 40);
        expected_level += delta;
        expected_indices[k] = delta + 4;
      }
      expected_gains[k] = dequantised_q16(expected_level);
    }

    // The call overwrites its gains with the quantised ones, so it gets a copy. Those values must
    // equal what the decoder rebuilds, or the two sides would drift apart from frame to frame.
    PerSubframe<int32_t> quantised = gains_q16;
    const PerSubframe<int32_t> indices = SpeechCodec_GainsQuant(quantised, encoder_level, conditional);
    ASSERT_TRUE(std::ranges::equal(indices, expected_indices)) << frame;
    ASSERT_TRUE(std::ranges::equal(quantised, expected_gains)) << frame;
    ASSERT_EQ(encoder_level, expected_level) << frame;
    ASSERT_EQ(SpeechCodec_GainsDequant(indices, decoder_level, conditional), quantised) << frame;
  }

  // A received stream may climb past the top level, which nothing limits; the log cap keeps its gain below 2^31.
  int32_t level = 0;
  const PerSubframe<int32_t> climbed = SpeechCodec_GainsDequant({63, 44, 44, 44}, level, false);
  // The levels are 63, 103, 143 and 183. From 103 on the logarithm would be 4957 or more, so the
  // cap holds each of those gains at 2130706432.
  for (int k = 0; k < kSubframes; ++k) EXPECT_EQ(climbed[k], dequantised_q16(63 + 40 * k)) << k;
}

TEST(SpeechDecoder, ConcealsALagThatReachesBeforeItsHistory) {
  for (const int rate_khz : kInternalRatesKhz) {
    SpeechEncState state{};
    state.SetGeometry(rate_khz);
    SpeechEncFrame frame{};
    // The largest lag index is joined with one chosen contour for each rate. Only at 12 kHz does
    // the decoder refuse the result, yet a full 320 samples must come out at every rate.
    frame.lagIndex = LagCount(rate_khz) - 1;
    frame.contourIndex = rate_khz == 8 ? 1 : kContours - 1;
    SpeechRangeCoder encoder = NewEncoder();
    SpeechEnc_WriteFrameParameters(state, frame, encoder);
    SpeechCodec_RangeEncode(encoder, kSpeechFrameLast, kTerminationModel);

    test::SpeechDecoder decoder;
    EXPECT_EQ(decoder.Decode(Finish(encoder)).size(), 320U);
    EXPECT_EQ(decoder.result, rate_khz == 12 ? kSpeechPayloadCorrupt : kSpeechOk) << rate_khz;
  }
}

/// A packet of `count` plain frames at 16 kHz, each but the last ending in `kSpeechFrameMore`.
SpeechPacket PacketOfFrames(int count, int last_termination) {
  SpeechEncState state{};
  state.SetGeometry(16);
  SpeechRangeCoder encoder = NewEncoder();
  for (int i = 0; i < count; ++i) {
    // The writer learns the frame's place in the packet from the state, so this is set anew before
    // each frame.
    state.framesInPayload = i;
    SpeechEnc_WriteFrameParameters(state, SpeechEncFrame{}, encoder);
    // Passing `kSpeechFrameMore` as the last termination builds a packet that promises a frame it
    // does not hold.
    SpeechCodec_RangeEncode(encoder, i + 1 < count ? kSpeechFrameMore : last_termination, kTerminationModel);
  }
  return Finish(encoder);
}

TEST(SpeechDecoder, ReadsAtMostFiveFramesAndTheCopyBehindThem) {
  struct Case {
    int frames;
    int last_termination;
    bool corrupt;
  };
  for (const Case& c : {Case{5, kSpeechFrameLast, false},
                        {5, kSpeechFrameMore, true},
                        {6, kSpeechFrameLast, true},
                        {2, kSpeechFrameMore, true},
                        {1, kSpeechFrameLbrr2, false}}) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, the last ending in " << c.last_termination);
    const SpeechPacket packet = PacketOfFrames(c.frames, c.last_termination);
    const SpeechPacketToc toc = TocOf(packet);
    EXPECT_EQ(toc.corrupt, c.corrupt);
    EXPECT_EQ(toc.framesInPacket, c.corrupt ? 0 : c.frames);
    // The distance of the copy is the termination value minus one, and the lower limit of 0 covers
    // a stream that simply ends.
    EXPECT_EQ(toc.redundancy, c.corrupt ? 0 : std::max(c.last_termination - 1, 0));

    test::SpeechDecoder decoder;
    // The decoder hands out one frame per call and does not look ahead: even a packet that the
    // contents check calls corrupt yields its first frames, up to five, without an error.
    const int decoded = std::min(c.frames, kSpeechMaxFramesPerPacket);
    for (int frame = 1; frame <= decoded; ++frame) {
      EXPECT_EQ(decoder.Decode(packet).size(), 320U);
      EXPECT_EQ(decoder.result, kSpeechOk);
      // The flag must drop after the last readable frame even where the stream promises another,
      // or a caller looping on it would not stop there.
      EXPECT_EQ(decoder.control.moreInternalFrames, frame < decoded) << frame;
    }
    EXPECT_EQ(decoder.control.framesPerPacket, decoded);
  }

  // What follows the stream is the copy of a packet that many back, handed out only for that packet.
  for (const int termination : {kSpeechFrameLbrr1, kSpeechFrameLbrr2}) {
    SpeechPacket packet = PacketOfFrames(2, termination);
    const SpeechPacket copy = {7, 8, 9};
    packet.insert(packet.end(), copy.begin(), copy.end());
    for (const int lost_offset : {0, 1, 2, 3}) {
      SpeechPacket out(packet.size());
      int bytes = -1;
      SpeechCodec_GetRedundantFrame(packet.data(), static_cast<int>(packet.size()), lost_offset, out.data(), &bytes);
      // A size still at -1 counts as no copy, just like 0. The output was made as large as the
      // packet, which a copy taken from inside it cannot exceed.
      out.resize(std::max(bytes, 0));
      EXPECT_EQ(out, lost_offset == termination - 1 ? copy : SpeechPacket()) << termination << ' ' << lost_offset;
    }
  }
}

}  // namespace
}  // namespace varadid::speech
