/*
 * Checks lossless FLAC coding at two levels: the packet codec against the FLAC library, the flac
 * program and its own input, and the buffered stream and file classes with their single steps and
 * size limits. The codec tests share a fixture in which packet 0 is the stream header and packet n
 * carries block n - 1 of the music. Decoded sound is compared sample for sample, not by a noise
 * measure. The encoder gives out a block only once samples beyond it have arrived, so ten blocks
 * in give nine frames out.
 */
#include <gmock/gmock.h>

#include <cstdio>

#include "codec/flac/flac_streams.h"
#include "codec_testing.h"

namespace varadid {
namespace {

using namespace test;

constexpr int kRateHz = 44100;
// Counts both channels: 4096 stereo samples are 8192 values. One second of music is 44100 samples
// a channel, ten whole blocks and 3140 samples over.
constexpr size_t kBlockSamples = size_t{2} * 4096;

/// Tones and noise, so that frames differ in size.
Pcm Music(double seconds) {
  return Interleave(Sine(440, kRateHz, seconds),
                    Concat(WhiteNoise(kRateHz, seconds / 2), Sine(90, kRateHz, seconds / 2)));
}

/// Blocks `first` up to `end` of `pcm`.
Pcm Blocks(const Pcm& pcm, size_t first, size_t end, size_t block_samples = kBlockSamples) {
  // The range is not checked, so `end * block_samples` must not exceed the size of `pcm`.
  return Pcm(pcm.begin() + first * block_samples, pcm.begin() + end * block_samples);
}

bool Push(BufferedFlacDecoder& decoder, const std::string& bytes) {
  return decoder.push_input_data(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Tests that call this repeatedly expect only the sound decoded since the last call.
Pcm Take(BufferedFlacDecoder& decoder) {
  std::string pcm;
  decoder.take_pcm_data(pcm);
  return ToPcm(pcm);
}

// GoogleTest builds a new fixture for each test, so a test may reconfigure the encoder or leave
// the decoder in the middle of a stream.
class Flac : public testing::Test {
 protected:
  const Pcm music_ = Music(1);
  const Encoder encoder_ = OpenEncoder(kAudioCodecFlac);
  const Decoder decoder_ = OpenDecoder(kAudioCodecFlac);
  // Members are initialised in the order of declaration, so `music_` must stay above this one. The
  // packets come from an encoder of their own, which leaves `encoder_` unused until a test needs
  // it.
  const Packets packets_ = EncodeAll(*OpenEncoder(kAudioCodecFlac), music_);  // The header, then nine frames.
};

TEST_F(Flac, IsBitExactForUsAndForOtherPrograms) {
  const Pcm expected = Blocks(music_, 0, 9);
  EXPECT_TRUE(DecodeAll(*decoder_, packets_) == expected);
  // The fields are matched by position and number, so a field added to the parameter must be added
  // here too.
  EXPECT_THAT(decoder_->GetParameter(), testing::FieldsAre(2, kRateHz, 16, 0, 0, 0, 0, 92, 4096, 0, 0, 0));
  EXPECT_TRUE(DecodeWithProgram("flac --totally-silent -d --force-raw-format --endian=little --sign=signed -o out in",
                                Join(packets_)) == expected);
  // The stream starts over here, hence a new decoder. CutUp cuts within packets, so no piece holds
  // bytes of two frames.
  EXPECT_TRUE(DecodeAll(*OpenDecoder(kAudioCodecFlac), CutUp(packets_, 3000)) == expected);
}

/// The stream that the library writes of `pcm`, in blocks of 4096 samples of 16-bit stereo at 44100 Hz and its
/// compression level 5, as far as it has finished frames: what the encoder must give at its defaults.
std::string LibraryStream(const Pcm& pcm) {
  std::string stream;
  FLAC__StreamEncoder* const encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, kRateHz);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  FLAC__stream_encoder_set_blocksize(encoder, 4096);
  // Without a capture the lambda converts to the C callback type; the string reaches it through
  // the library's client pointer. The null arguments below include the seek callback, so the
  // library cannot go back and rewrite the header.
  const auto write = [](const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t count, uint32_t, uint32_t,
                        void* stream) {
    static_cast<std::string*>(stream)->append(reinterpret_cast<const char*>(bytes), count);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  EXPECT_EQ(FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &stream),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  const std::vector<FLAC__int32> samples(pcm.begin(), pcm.end());
  // The library takes 32-bit samples and counts them per channel, hence half the size of the
  // interleaved vector.
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, samples.data(), samples.size() / 2));
  // Deleting the encoder finishes it, and that still writes to `stream` through the callback, so
  // the copy has to be made first.
  const std::string finished = stream;  // Finishing would add the last frame.
  FLAC__stream_encoder_delete(encoder);
  return finished;
}

TEST_F(Flac, EncodesAsTheLibraryDoesWithItsDefaults) {
  // Exactly ten blocks: given the whole second, the library would see samples beyond the tenth
  // block and write a tenth frame.
  EXPECT_TRUE(Join(packets_) == LibraryStream(Blocks(music_, 0, 10)));
}

TEST_F(Flac, IsBitExactAndQuietWhereverThePacketsAreCut) {
  constexpr int kSmallBlock = 64;
  for (const int channels : {1, 2}) {
    ASSERT_TRUE(Reconfigure(*encoder_, [&](CodecParameter& parameter) {
      parameter.channels = channels;
      parameter.frameSamples = kSmallBlock;
    }));
    // `frameSamples` counts per channel, so a block holds 64 values in mono and 128 in stereo. In
    // mono the interleaved music is simply read as one channel.
    const size_t block_samples = size_t{kSmallBlock} * channels;
    // The 41st block only pushes out the 40th.
    const Packets packets = EncodeAll(*encoder_, Blocks(music_, 0, 41, block_samples));
    for (const int longest : {1, 3, 17, 100}) {
      // Decoding must print nothing, however often a piece ends in the middle of a frame.
      testing::internal::CaptureStdout();
      const Pcm decoded = DecodeAll(*OpenDecoder(kAudioCodecFlac), CutUp(packets, longest));
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_TRUE(decoded == Blocks(music_, 0, 40, block_samples)) << channels << " channels, pieces to " << longest;
    }
  }
}

TEST_F(Flac, IsBitExactWhenPiecesStraddleFrames) {
  for (const int longest : {500, 1500}) {
    // A last piece that completes two frames gives one of them, so nothing hangs on the last frame.
    const Pcm decoded = DecodeAll(*OpenDecoder(kAudioCodecFlac), CutUp({Join(packets_)}, longest));
    // Without this bound an empty result would pass the comparison below, which takes its length
    // from what was decoded.
    ASSERT_GE(decoded.size(), 8 * kBlockSamples);
    EXPECT_TRUE(decoded == Blocks(music_, 0, decoded.size() / kBlockSamples)) << longest;
  }
}

TEST_F(Flac, LosesOnlyTheFramesThatAreMissingOrDamaged) {
  Packets packets = packets_;
  // Damage comes first, while indices still match `packets_`: packet 6 is block 5, whose frame
  // checksum no longer fits. Then packet 3, block 2, goes, and junk lands ahead of block 1, which
  // must survive it. That leaves 0, 1, 3, 4, 6, 7, 8.
  packets[6][500] ^= 0x10;
  packets.erase(packets.begin() + 3);
  packets.insert(packets.begin() + 2, std::string(300, 'x'));
  const Pcm decoded = DecodeAll(*decoder_, packets);
  std::vector<size_t> found;  // Which block of the music each decoded one is; 9 for none.
  for (size_t i = 0; i < decoded.size() / kBlockSamples; ++i) {
    size_t block = 0;
    while (block < 9 && Blocks(music_, block, block + 1) != Blocks(decoded, i, i + 1)) ++block;
    found.push_back(block);
  }
  EXPECT_THAT(found, testing::ElementsAre(0, 1, 3, 4, 6, 7, 8));
}

TEST_F(Flac, ForgetsAnUnfinishedFrameAtReset) {
  DecodeAll(*decoder_, {packets_[0], packets_[1].substr(0, 1000)});
  decoder_->Reset();
  // The header is not given again, so the decoder must manage the next frame without it after a
  // reset.
  EXPECT_TRUE(DecodeAll(*decoder_, {packets_[2]}) == Blocks(music_, 1, 2));
}

TEST_F(Flac, ReportsWhatItRefuses) {
  // One byte more than the 81920 that the input buffer takes. The full decode afterwards shows
  // that the refused packet leaves nothing behind.
  const std::string flood(81921, 'x');
  std::string out;
  EXPECT_FALSE(decoder_->DecodeToString(BytesOf(flood), 81921, out));
  EXPECT_TRUE(DecodeAll(*decoder_, packets_) == Blocks(music_, 0, 9));

  EXPECT_FALSE(encoder_->EncodeToString(music_.data(), encoder_->GetFrameBytes() - 1, out));
  // Three channels pass initialisation and fail only when encoding, whereas the negative block
  // size below already fails at initialisation.
  ASSERT_TRUE(Reconfigure(*encoder_, [](CodecParameter& parameter) { parameter.channels = 3; }));
  EXPECT_FALSE(encoder_->EncodeToString(music_.data(), encoder_->GetFrameBytes(), out));
  EXPECT_FALSE(Reconfigure(*encoder_, [](CodecParameter& parameter) { parameter.frameSamples = -1; }));
}

TEST_F(Flac, GivesTwoBytesASampleForADeeperStream) {
  StreamEncoder encoder;
  ASSERT_TRUE(encoder.set_channels(1) && encoder.set_bits_per_sample(24) && encoder.set_blocksize(100));
  ASSERT_EQ(encoder.init(), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  Packets packets(2);
  // One sample more than the block, to push it out. Of 0x123456 the decoder keeps the low 16 bits,
  // 0x3456.
  const std::vector<FLAC__int32> samples(101, 0x123456);
  EXPECT_TRUE(encoder.take_encoded_data(packets[0]));
  // The header was taken by the call before, and no samples have been given yet, so there is
  // nothing to take.
  EXPECT_FALSE(encoder.take_encoded_data(packets[1]));
  EXPECT_TRUE(encoder.process_interleaved(samples.data(), 101) && encoder.take_encoded_data(packets[1]));

  EXPECT_EQ(DecodeAll(*decoder_, packets), Pcm(100, 0x3456));
  // An empty packet gives silence as long as the block just decoded: 100 samples of two bytes.
  EXPECT_EQ(DecodeOne(*decoder_, ""), std::string(200, '\0'));
}

TEST_F(Flac, LayerStepsOneFrameAtATime) {
  StreamDecoder decoder;
  ASSERT_EQ(decoder.init(), FLAC__STREAM_DECODER_INIT_STATUS_OK);
  ASSERT_TRUE(Push(decoder, packets_[0]) && decoder.process_single());
  EXPECT_THAT(Take(decoder), testing::IsEmpty());
  ASSERT_TRUE(Push(decoder, packets_[1] + packets_[2]) && decoder.process_single());
  EXPECT_TRUE(Take(decoder) == Blocks(music_, 0, 1));
  // The step decodes packet 2, still waiting from the push before; packet 3 and the 99 bytes stay
  // for later.
  ASSERT_TRUE(Push(decoder, packets_[3] + packets_[4].substr(0, 99)) && decoder.process_single());
  EXPECT_TRUE(Take(decoder) == Blocks(music_, 1, 2));

  // False because the input runs out within packet 4, yet block 2 is decoded and kept. The second
  // call adds block 3, and one Take gives both.
  EXPECT_FALSE(decoder.process_until_end_of_stream());
  ASSERT_TRUE(Push(decoder, packets_[4].substr(99)));
  EXPECT_FALSE(decoder.process_until_end_of_stream());
  EXPECT_TRUE(Take(decoder) == Blocks(music_, 2, 4));

  // The buffer fills to its last byte only if the earlier packets have left it entirely.
  EXPECT_TRUE(Push(decoder, std::string(81920, 'x')));
  EXPECT_FALSE(Push(decoder, "x"));

  // What the library has read takes no more room, even while it waits for the rest of a frame.
  StreamDecoder waiting;
  ASSERT_EQ(waiting.init(), FLAC__STREAM_DECODER_INIT_STATUS_OK);
  ASSERT_TRUE(Push(waiting, packets_[0] + packets_[1].substr(0, 1000)) && waiting.process_single());
  EXPECT_TRUE(Push(waiting, std::string(81920, 'x')));
}

TEST(FlacLayer, StopsEncodingWhenNobodyTakesTheBytes) {
  StreamEncoder encoder;
  ASSERT_EQ(encoder.init(), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  // Two seconds of mono noise, 88200 values, serve as one second of stereo. Noise compresses
  // poorly, so the untaken output soon reaches its limit and encoding must fail instead of letting
  // the buffer grow.
  const Pcm noise = WhiteNoise(kRateHz, 2);
  const std::vector<FLAC__int32> samples(noise.begin(), noise.end());
  EXPECT_FALSE(encoder.process_interleaved(samples.data(), kRateHz));
  std::string encoded;
  encoder.take_encoded_data(encoded);
  EXPECT_LE(std::ssize(encoded), kMaxFlacEncodedBytes);
}

// The write callback keeps no samples and returns the zero status, which tells the library to
// continue; the tests get their sound through Take. An error reported by the library fails the
// test.
class FileDecoder final : public BufferedFlacFileDecoder {
  FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame*, const FLAC__int32* const*) override { return {}; }
  void error_callback(FLAC__StreamDecoderErrorStatus status) override { ADD_FAILURE() << status; }
};

TEST(FlacLayer, WritesAndReadsFilesAsFarAsItsBufferHolds) {
  const TempDir folder;
  const std::string path = folder.File("music.flac");
  const Pcm music = Duplicate(Sine(440, kRateHz, 10));
  {
    // Declared before the encoder and so destroyed after it: the library holds pointers to
    // metadata blocks until it finishes.
    const FlacMetadata padding(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
    const FlacMetadata* const blocks[] = {&padding};
    BufferedFlacFileEncoder encoder;
    // The refused Ogg container must leave the encoder fit for the plain initialisation below.
    EXPECT_EQ(encoder.init_ogg(path), FLAC__STREAM_ENCODER_INIT_STATUS_UNSUPPORTED_CONTAINER);
    ASSERT_TRUE(encoder.set_metadata(blocks, 1) && encoder.set_blocksize(4096));
    ASSERT_EQ(encoder.init(path), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    // Leaving this scope destroys the encoder, which completes the file, including the sample
    // total read back below.
    ASSERT_TRUE(encoder.process_interleaved(std::vector<FLAC__int32>(music.begin(), music.end()).data(), 10 * kRateHz));
  }
  FileDecoder decoder;
  ASSERT_EQ(decoder.init(path), FLAC__STREAM_DECODER_INIT_STATUS_OK);
  ASSERT_TRUE(decoder.process_single());
  EXPECT_EQ(decoder.get_total_samples(), 10U * kRateHz);
  EXPECT_TRUE(Take(decoder) == Blocks(music, 0, 1));
  // Ten seconds are over 107 blocks, more than the PCM buffer holds, so decoding stops early. What
  // it kept starts at block 1, as block 0 has been taken.
  EXPECT_FALSE(decoder.process_until_end_of_stream());
  EXPECT_TRUE(Take(decoder) == Blocks(music, 1, 1 + BufferedFlacDecoder::kMaxPcmSamples / kBlockSamples));

  // Named by a plain string, or opened by the caller (the library closes it), the file reads the same.
  FileDecoder by_name, by_stream;
  FILE* const opened = std::fopen(path.c_str(), "rb");
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(by_name.init(path.c_str()), FLAC__STREAM_DECODER_INIT_STATUS_OK);
  ASSERT_EQ(by_stream.init(opened), FLAC__STREAM_DECODER_INIT_STATUS_OK);
  for (FileDecoder* other : {&by_name, &by_stream}) {
    ASSERT_TRUE(other->process_single());
    EXPECT_TRUE(Take(*other) == Blocks(music, 0, 1));
  }
}

}  // namespace
}  // namespace varadid
