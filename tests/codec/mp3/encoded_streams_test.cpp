/*
 * Encodes speech and tones to MP3, decodes them through the Mp3Decoder helper and checks both the
 * sound and the record shared by decoder and caller. Tests that cut or damage a stream use
 * SteadyStream, where a frame number gives both a byte offset and a sample offset. In the record,
 * outputSamples carries the room on the way in and the samples written on the way out, so it is
 * set again before each frame.
 */
#include "mp3_testing.h"
#include "support/measures.h"
#include "support/mp3.h"
#include "support/speech.h"

namespace test {
namespace {

// Counted per channel, while Pcm interleaves the channels: a stereo stream therefore drops 2210
// values before it is compared with its source.
constexpr size_t kCodecDelay = 1105;

/// Speech, with clicks that force short blocks.
Pcm Material(int rate_hz, Talker talker) {
  Pcm pcm = Speech(rate_hz, 1.5, talker);
  const Pcm click = Sine(1500, rate_hz, 0.002, 20000);
  // The condition keeps the whole click inside the buffer. For 44100 Hz the clicks start at 4410,
  // 15435 and so on.
  for (size_t at = rate_hz / 10; at + click.size() < pcm.size(); at += rate_hz / 4) {
    std::copy(click.begin(), click.end(), &pcm[at]);
  }
  return pcm;
}

TEST(Mp3Streams, DecodeToTheirSourceAtEveryRate) {
  for (const int rate_hz : {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000}) {
    const std::string highest = rate_hz >= 32000 ? "320" : rate_hz >= 16000 ? "160" : "64";
    const Pcm left = Material(rate_hz, Talker::kReader);
    const Pcm stereo = Interleave(left, Add(Scale(left, 0.7), Scale(Material(rate_hz, Talker::kPlayer), 0.3)));
    for (const int channels : {1, 2}) {
      for (const std::string& rate_mode : {"-p -b " + highest, std::string("-V 0")}) {
        SCOPED_TRACE(testing::Message() << rate_hz << " Hz, " << channels << " channels, " << rate_mode);
        const Wav source{rate_hz, channels, channels == 1 ? left : stereo};
        Mp3Decoder mp3;
        const Pcm decoded =
            mp3.Decode(EncodeMp3(source, "-t --lowpass -1 " + rate_mode + (channels == 2 ? " -m j" : "")));
        EXPECT_EQ(mp3.io.sampleRate, rate_hz);
        ASSERT_EQ(mp3.io.channels, channels);
        ASSERT_GE(decoded.size(), source.samples.size() + kCodecDelay * channels);
        EXPECT_GT(SnrDb(source.samples, PcmView(decoded).subspan(kCodecDelay * channels)), 20);
      }
    }
  }
}

// At 48000 Hz and 64 kbit/s every frame has the same size.
constexpr size_t kFrameBytes = 192;
// At 48000 Hz these last 24 ms, and 64000 bit/s over 24 ms makes 1536 bits, the 192 bytes above.
constexpr size_t kFrameSamples = 1152;

std::string SteadyStream(const std::string& options = "") {
  return EncodeMp3({48000, 1, Speech(48000, 2)}, "-t -b 64 " + options);
}

PcmView Frames(const Pcm& pcm, size_t first, size_t count) {
  return PcmView(pcm).subspan(first * kFrameSamples, count * kFrameSamples);
}

TEST(Mp3Streams, JoinedInTheMiddleAreSilentUntilTheReservoirHasFilled) {
  const std::string stream = SteadyStream();
  Mp3Decoder mp3;
  const Pcm whole = mp3.Decode(stream);
  mp3.decoder.Reset();
  const Pcm joined = mp3.Decode(stream.substr(30 * kFrameBytes));
  // The first frame's data began in frames that were cut away, so it decodes to silence but still
  // counts as a whole frame.
  EXPECT_EQ(Peak(Frames(joined, 0, 1)), 0);
  // Frame 0 of the joined stream is frame 30 of the whole one, hence 6 against 36. Earlier frames
  // may still differ while the reservoir fills.
  EXPECT_TRUE(std::ranges::equal(Frames(joined, 6, 30), Frames(whole, 36, 30)));
}

TEST(Mp3Streams, AResetForgetsWhatTheLastFramesLeftRinging) {
  const std::string stream = SteadyStream();
  Mp3Decoder mp3;
  // Without sound in the last frame nothing would be left ringing, and the comparison below could
  // pass even if Reset did nothing.
  ASSERT_GT(Peak(Frames(mp3.Decode(stream.substr(0, 30 * kFrameBytes)), 29, 1)), 1000);  // Cut off in speech.
  mp3.decoder.Reset();
  EXPECT_TRUE(mp3.Decode(stream) == Mp3Decoder().Decode(stream));
}

TEST(Mp3Streams, AWrongCrcSilencesOneFrameIfItIsChecked) {
  std::string stream = SteadyStream("-p");
  const Pcm sound = Mp3Decoder().Decode(stream);
  // A protected frame has its CRC right behind the four header bytes, so this flips a bit of the
  // checksum and leaves the sound data intact.
  stream[30 * kFrameBytes + 4] ^= 1;
  EXPECT_EQ(Mp3Decoder(/*crc_check=*/false).Decode(stream), sound);

  const Pcm damaged = Mp3Decoder().Decode(stream);
  // Only the end of the frame is looked at, since its beginning still carries the tail of frame
  // 29. The intact stream must be audible there for the silence to prove anything.
  EXPECT_GT(Peak(Frames(sound, 30, 1).last(64)), 100);
  EXPECT_EQ(Peak(Frames(damaged, 30, 1).last(64)), 0) << "the previous frame has died away";
  // Frame 31 is passed over, as it overlaps with the silenced one.
  EXPECT_TRUE(std::ranges::equal(Frames(damaged, 32, 30), Frames(sound, 32, 30)));
}

TEST(Mp3Streams, EqualiserPresetsTurnSubbandsDown) {
  // Quarter octaves down by sub-band, as runs of {quarter octaves, sub-bands}.
  const std::vector<std::pair<int, int>> kPresets[] = {
      {{0, 32}},
      {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 28}},
      {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 3}, {2, 7}, {1, 1}, {0, 17}},
      {{4, 1}, {2, 2}, {1, 1}, {0, 3}, {2, 8}, {6, 17}},
      {{0, 1}, {4, 2}, {6, 4}, {2, 7}, {1, 1}, {0, 17}},
      {{0, 1}, {6, 6}, {2, 7}, {1, 1}, {0, 17}},
      {{6, 1}, {4, 2}, {0, 11}, {1, 1}, {2, 17}},
      {{0, 32}},
  };
  // A tone in the middle of each sub-band, 750 Hz wide at 48 kHz.
  constexpr int kSubbands = 32;
  Pcm tones(48000 / 2);
  // 32 tones of amplitude 900 add up to 28800 at most, which stays below full scale.
  for (int subband = 0; subband < kSubbands; ++subband)
    tones = Add(tones, Sine((subband + 0.5) * 750, 48000, 0.5, 900));
  const std::string stream = EncodeMp3({48000, 1, tones}, "-t -b 320 --lowpass -1");
  const Pcm flat = Mp3Decoder().Decode(stream);
  for (int preset = 0; preset < 8; ++preset) {
    const Pcm equalised = Mp3Decoder(true, preset).Decode(stream);
    int subband = 0;
    for (const auto& [quarter_octaves, count] : kPresets[preset]) {
      for (const int end = subband + count; subband < std::min(end, kSubbands); ++subband) {
        const double hz = (subband + 0.5) * 750;
        // Measured against the flat decoding, so that what the encoder did to a tone cancels out.
        // A quarter octave down is a factor of 2^(-1/4), or -1.505 dB; four of them halve the
        // amplitude.
        const double gain_db = Db(FitSine(equalised, hz, 48000).amplitude / FitSine(flat, hz, 48000).amplitude);
        EXPECT_NEAR(gain_db, -1.505 * quarter_octaves, 0.05) << "preset " << preset << ", sub-band " << subband;
      }
    }
  }
}

TEST(Mp3Streams, BadInputGetsAdvice) {
  using Decoder = varadid::Mp3StreamDecoder;
  const std::string frame = SteadyStream().substr(0, kFrameBytes);
  const auto changed = [&](size_t at, std::string_view bytes) {
    return std::string(frame).replace(at, bytes.size(), bytes);
  };
  const std::tuple<const char*, std::string, int> cases[] = {
      {"one byte of garbage", "x" + frame, Decoder::kFrameDecoded},
      {"nothing", "", Decoder::kNeedMoreData},
      {"part of a header", "garbage" + frame.substr(0, 3), Decoder::kNeedMoreData},
      {"a frame cut behind garbage", "garbage" + frame.substr(0, kFrameBytes - 1), Decoder::kNeedMoreData},
      {"no sync word", std::string(100, '\x7F'), Decoder::kSkipByte},
      {"layer II", changed(1, "\xFD"), Decoder::kSkipByte},
      {"a reserved version", changed(1, "\xEB"), Decoder::kSkipByte},
      {"free format", changed(2, "\x04"), Decoder::kSkipByte},
      {"the forbidden bit rate", changed(2, "\xF4"), Decoder::kSkipByte},
      {"a switch to the normal window", changed(10, "\x10"), Decoder::kSkipByte},
  };
  for (const auto& [name, bytes, advice] : cases) {
    Mp3Decoder mp3;
    mp3.Give(bytes);
    EXPECT_EQ(mp3.decoder.DecodeFrame(&mp3.io), advice) << name;
    // Advice 0 is a decoded frame, and it uses up the garbage before it too: 193 bytes in the
    // first case. The other cases must report no samples and no bytes used.
    EXPECT_EQ(mp3.io.outputSamples, advice == 0 ? kFrameSamples : 0) << name;
    EXPECT_EQ(mp3.io.inputUsed, advice == 0 ? bytes.size() : 0) << name;
  }

  Mp3Decoder mp3;
  mp3.Give(frame);
  // Has to follow Give, which sets the full room; one sample too few makes the decoder refuse.
  mp3.io.outputSamples = kFrameSamples - 1;
  EXPECT_EQ(mp3.decoder.DecodeFrame(&mp3.io), Decoder::kOutputTooSmall);
  // At 24000 Hz a frame holds 576 samples, 24 ms, which at 8000 bit/s is 24 bytes. The same
  // decoder must still work after its refusal.
  EXPECT_EQ(mp3.Decode(EncodeMp3({24000, 1, Silence(24000, 0.1)}, "-t -b 8").substr(0, 24)).size(), 576)
      << "a tiny frame";
}

TEST(Mp3Streams, StartFillsTheRecordWithTheBuffersItWasAskedFor) {
  varadid::Mp3StreamDecoder decoder;
  varadid::Mp3DecIo io{};
  io.inputLength = io.inputUsed = 77;
  io.totalBits = 77;
  ASSERT_EQ(decoder.Start(&io, true, false, 0x101, 0), 0);
  EXPECT_EQ(io.inputLength, 0);
  EXPECT_EQ(io.inputUsed, 0);
  EXPECT_EQ(io.totalBits, 0U);
  EXPECT_NE(io.inputBuffer, nullptr);
  EXPECT_EQ(io.inputCapacity, 8192);
  EXPECT_EQ(io.outputBuffer, nullptr);
  EXPECT_EQ(io.outputSamples, 0);
  EXPECT_EQ(io.crcCheck, 1);  // Its low byte.

  ASSERT_EQ(decoder.Start(&io, false, true, 0x100, 3), 0);
  EXPECT_EQ(io.inputBuffer, nullptr);
  EXPECT_EQ(io.inputCapacity, 0);
  EXPECT_EQ(io.crcCheck, 0);
  EXPECT_EQ(io.equalizer, 3);
  // Room for the largest frame: 1152 samples of two channels.
  ASSERT_NE(io.outputBuffer, nullptr);
  ASSERT_EQ(io.outputSamples, 2 * 1152);
  const std::string stereo = EncodeMp3({48000, 2, Duplicate(Speech(48000, 0.2))}, "-t -b 320 -m s");
  std::vector<uint8_t> input(stereo.begin(), stereo.end());
  io.inputBuffer = input.data();
  io.inputLength = static_cast<int32_t>(input.size());
  EXPECT_EQ(decoder.DecodeFrame(&io), varadid::Mp3StreamDecoder::kFrameDecoded);
  EXPECT_EQ(io.outputSamples, 2 * 1152);
  decoder.Stop();
  decoder.Stop();
}

TEST(Mp3Streams, FindSyncConfirmsAFrameByWhatFollows) {
  const std::string stream = SteadyStream();
  const auto find = [](const std::string& bytes) {
    Mp3Decoder mp3;
    // Two bytes of garbage come first, which the lengths and positions below include.
    mp3.Give("ab" + bytes);
    const int32_t result = mp3.decoder.FindSync(&mp3.io);
    return std::tuple(result, mp3.io.inputUsed, mp3.io.inputLength, mp3.io.frameLength);
  };
  EXPECT_EQ(find(stream.substr(0, 192)), std::tuple(0, 2, 194, 0));
  EXPECT_EQ(find(stream.substr(0, 194)), std::tuple(0, 2, 196, 0));
  EXPECT_EQ(find(stream.substr(0, 191)), std::tuple(1, 0, 193, 195));
  // The frame is complete but what follows is no header, so it is not accepted: the search fails
  // and leaves no input.
  EXPECT_EQ(find(stream.substr(0, 192) + "no"), std::tuple(1, 0, 0, 0));
}

}  // namespace
}  // namespace test
