/*
 * Runs modules with the pre-processor switched on and checks the sound, the echo flag, the log and
 * the error codes that come out. Modules mostly come from NewEchoModule, and a check compares the
 * output with the input or with an earlier run. State carries over from chunk to chunk, so the
 * order of calls on one module matters: a second run may equal the first only because a reset or a
 * route change lies between them.
 */
#include "allocations.h"
#include "module_fixture.h"
#include "support/log_capture.h"
#include "support/measures.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

Module NewEchoModule(int rate_hz, SampleLayout layout) {
  Module module = NewModule();
  module->InitializeWithFormats(rate_hz, rate_hz, rate_hz, layout, layout, layout);
  EXPECT_EQ(module->GetPreProcessor()->SetEnabled(true), kProcOk);
  return module;
}

// The channels carry different echoes, one 100 ms late at half amplitude and one 50 ms late at
// 0.3, so a canceller that used one channel's echo path for both would miss the -40 dB limit.
TEST(PreProcImpl, RemovesTheEchoFromBothChannels) {
  for (const int rate_hz : {16000, 32000}) {
    const Pcm far_end = WhiteNoise(rate_hz, 5);
    const Pcm echo =
        test::Interleave(Scale(Delay(far_end, rate_hz / 10), 0.5), Scale(Delay(far_end, rate_hz / 20), 0.3));
    const Pcm output = Process(*NewEchoModule(rate_hz, kLayoutStereo), echo, rate_hz, 2, Duplicate(far_end));
    for (const int channel : {0, 1}) {
      EXPECT_LT(GainDb(Between(Channel(echo, channel), rate_hz, 4), Between(Channel(output, channel), rate_hz, 4)), -40)
          << rate_hz << " Hz, channel " << channel;
    }
  }
}

TEST(PreProcImpl, ResetStartsAfreshAndMutesItsHangover) {
  const Pcm tone = Duplicate(Sine(500, 16000, 0.1));
  // Each pair is a hangover and the number of silent chunks it must give: 5 mutes five, 0 none and
  // -3 a single one.
  for (const auto& [hangover, muted_chunks] : {std::pair{5, 5U}, {0, 0U}, {-3, 1U}}) {
    const Module module = NewEchoModule(16000, kLayoutStereo);
    Pcm expected = Process(*module, tone, 16000, 2);
    std::fill_n(expected.begin(), muted_chunks * 320, 0);
    // A chunk is 160 samples on two channels, so 320 values. The first chunk after the muted ones
    // must be audible, or muting one too many would go unnoticed.
    ASSERT_GT(Peak(PcmView(expected).subspan(muted_chunks * 320, 320)), 0);

    // Created after the first run, so that the count covers the reset and not the set-up.
    const LogCapture log;
    module->GetPreProcessor()->Reset(hangover);
    EXPECT_TRUE(Process(*module, tone, 16000, 2) == expected) << "hangover " << hangover;
    EXPECT_EQ(log.Count("[Info] PreProcImpl DoReset, Fs: 16000."), 1);
  }
}

TEST(PreProcImpl, ARouteChangeStartsAfreshAndKeepsTheEqualiser) {
  const Pcm speech = Speech(16000, 1);
  const Module module = NewEchoModule(16000, kLayoutMono);
  EXPECT_EQ(module->GetPreProcessor()->SetEQ(), kProcOk);
  const Pcm equalised = Process(*module, speech, 16000);
  // Without this difference the last check would also pass for an equaliser that did nothing.
  EXPECT_FALSE(equalised == Process(*NewEchoModule(16000, kLayoutMono), speech, 16000));

  module->GetPreProcessor()->NotifySpeekerRouting();
  EXPECT_TRUE(Process(*module, speech, 16000) == equalised);
}

/// How many chunks the pre-processor of a fresh module takes for echo of `far_end`, after its first half second (it
/// assumes echo for 50 chunks after each change of its delay, the start among them). In stereo the first channel
/// hears the `near_talker` and the second one the `near_end`; in mono the sum.
int EchoChunks(PcmView far_end, PcmView near_end, PcmView near_talker, int channels) {
  const Module module = NewEchoModule(16000, channels == 2 ? kLayoutStereo : kLayoutMono);
  const Pcm capture = channels == 1 ? Add(near_end, near_talker) : test::Interleave(near_talker, near_end);
  const Pcm render = channels == 1 ? Pcm(far_end.begin(), far_end.end()) : Duplicate(far_end);
  int chunks = 0;
  for (size_t at = 0; at + 160 <= near_end.size(); at += 160) {
    AudioFrame far_frame = FrameAt(render, at * channels, 16000, channels);
    EXPECT_EQ(module->AnalyzeRenderFrame(&far_frame), kProcOk);
    Pcm chunk(capture.begin() + at * channels, capture.begin() + (at + 160) * channels);
    AudioFrame frame = FrameAt(chunk, 0, 16000, channels);
    EXPECT_EQ(module->ProcessCaptureFrame(&frame), kProcOk);
    if (at >= 8000) chunks += module->GetPreProcessor()->capture_has_echo();
  }
  return chunks;
}

TEST(PreProcImpl, SaysWhetherTheLastChunkHeldEchoOnAnyChannel) {
  const Pcm far_end = Speech(16000, 4), talker = Speech(16000, 4, Talker::kPlayer), silence = Silence(16000, 4);
  for (const int channels : {1, 2}) {
    // Four seconds give 400 chunks, of which 350 count. In stereo only the second channel carries
    // echo, so a flag taken from the first alone would fail here.
    EXPECT_GT(EchoChunks(far_end, Scale(Delay(far_end, 1600), 0.5), talker, channels), 100) << channels;
    EXPECT_EQ(EchoChunks(silence, talker, talker, channels), 0) << channels;
  }
}

TEST(PreProcImpl, ReportsAnEngineThatCannotBeMade) {
  const Module module = NewModule();
  // Made after the module, so that only the creation of the engine meets the lack of memory.
  const OutOfMemory no_memory;
  EXPECT_EQ(module->GetPreProcessor()->SetEnabled(true), kProcHandleCreateFailed);
  EXPECT_FALSE(module->GetPreProcessor()->IsEnabled());
}

TEST(PreProcImpl, HasOnlyZerosForMetrics) {
  const Module module = NewEchoModule(16000, kLayoutMono);
  EchoCancellation& echo = *module->GetPreProcessor();
  EchoQualityMetrics metrics{};
  // These start non-zero, so that the zeros at the end prove that the calls wrote them.
  metrics.non_linear_input_loss.minimum = 1;
  int median_ms = 1;
  int spread_ms = 1;
  EXPECT_EQ(echo.ReadEchoMetrics(&metrics), kProcNotEnabled);
  EXPECT_EQ(echo.ReadDelayMedianAndSpread(&median_ms, &spread_ms), kProcNotEnabled);

  echo.set_metrics_collection(true);
  echo.set_delay_logging(true);
  EXPECT_EQ(echo.ReadEchoMetrics(nullptr), kProcNullPointer);
  EXPECT_EQ(echo.ReadDelayMetrics(&median_ms, &spread_ms, nullptr), kProcNullPointer);
  EXPECT_EQ(echo.ReadEchoMetrics(&metrics), kProcOk);
  EXPECT_EQ(echo.ReadDelayMedianAndSpread(&median_ms, &spread_ms), kProcOk);
  EXPECT_EQ(metrics.non_linear_input_loss.minimum | median_ms | spread_ms, 0);
}

}  // namespace
}  // namespace vozerididozirar
