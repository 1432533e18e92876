/*
 * Encodes the same eight seconds of speech with the speech codec and with libopus, and weighs the
 * bits each one spends against how well the envelopes of the speech come through. Both ways end in
 * one shared measurement, so that their results can be compared directly. One test holds the codec
 * to its nominal rate and to a likeness set relative to libopus; the other compares the codec with
 * itself as the rate goes up.
 */
#include <gtest/gtest.h>
#include <opus.h>

#include <cstdio>

#include "speech_testing.h"
#include "support/measures.h"
#include "support/speech.h"

namespace varadid::speech {
namespace {

using namespace test;

constexpr int kRateHz = 16000;
constexpr double kSeconds = 8;

/// Neither talker was trained on.
class SpeechQuality : public testing::TestWithParam<Talker> {
 protected:
  struct Outcome {
    double bit_rate;
    double likeness;
  };

  Outcome Judge(size_t bytes, PcmView decoded) const {
    // The decoded signal comes out late, which would lower the correlation, so the lag found from
    // the first two seconds is cut off its front.
    const size_t delay = FindLag(Between(speech_, kRateHz, 0, 2), decoded, 160);
    return {8 * static_cast<double>(bytes) / kSeconds, EnvelopeCorrelation(speech_, decoded.subspan(delay), kRateHz)};
  }

  Outcome Ours(int bit_rate) const {
    const std::vector<SpeechPacket> packets = SpeechEncoder(kRateHz, bit_rate).EncodeAll(speech_);
    size_t bytes = 0;
    for (const SpeechPacket& packet : packets) bytes += packet.size();
    return Judge(bytes, SpeechDecoder(kRateHz).DecodeAll(packets));
  }

  Outcome Opus(int bit_rate) const {
    OpusEncoder* const encoder = opus_encoder_create(kRateHz, 1, OPUS_APPLICATION_VOIP, nullptr);
    OpusDecoder* const decoder = opus_decoder_create(kRateHz, 1, nullptr);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bit_rate));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(10));
    Pcm decoded(speech_.size());
    size_t bytes = 0;
    // A step of 320 samples is 20 ms. The speech has to be a whole number of steps, since a
    // partial one would read and write beyond the buffers.
    for (size_t at = 0; at < speech_.size(); at += 320) {
      uint8_t packet[500];
      const int length = opus_encode(encoder, &speech_[at], 320, packet, sizeof packet);
      EXPECT_EQ(opus_decode(decoder, packet, length, &decoded[at], 320, 0), 320);
      bytes += length;
    }
    opus_encoder_destroy(encoder);
    opus_decoder_destroy(decoder);
    return Judge(bytes, decoded);
  }

  const Pcm speech_ = Speech(kRateHz, kSeconds, GetParam());
};

INSTANTIATE_TEST_SUITE_P(Talkers, SpeechQuality, testing::Values(Talker::kReader, Talker::kPlayer),
                         [](const auto& each) { return each.param == Talker::kReader ? "Reader" : "Player"; });

TEST_P(SpeechQuality, MeetsItsRateAndKeepsTheEnvelopesOfSpeech) {
  const Outcome ours = Ours(18000);
  const Outcome reference = Opus(18000);
  std::printf("%.0f bit/s, %.4f; libopus %.0f bit/s, %.4f\n", ours.bit_rate, ours.likeness, reference.bit_rate,
              reference.likeness);
  // A fifth either way: 14400 to 21600 bit/s passes.
  EXPECT_NEAR(ours.bit_rate, 18000, 0.2 * 18000);
  // The goal is 0.98 on speech for which libopus reaches 0.989. The reader is harder than that for both codecs.
  EXPECT_GE(ours.likeness, std::min(0.98, reference.likeness - (0.989 - 0.98)));
}

TEST_P(SpeechQuality, RisesWithTheBitRate) {
  Outcome lower = Ours(8000);
  for (const int bit_rate : {12000, 20000, 36000}) {
    const Outcome higher = Ours(bit_rate);
    EXPECT_GT(higher.bit_rate, 1.2 * lower.bit_rate) << bit_rate;
    EXPECT_GT(higher.likeness, lower.likeness) << bit_rate;
    // Each rate is held against its neighbour, not against the first.
    lower = higher;
  }
}

}  // namespace
}  // namespace varadid::speech
