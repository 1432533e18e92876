/*
 * Runs whole AudioProcessing modules through their frame and float interfaces, and checks the
 * audio, the error codes and what a refused call leaves behind. Tests make fresh modules with the
 * fixture's factories, feed them chunks of 10 ms, and compare the output with the input, with a
 * fitted sine or, to the bit, with a second module's output. ProcessFloat does the feeding for the
 * float path. The later tests cover failing memory, allocation counts, stage dumps and calls from
 * three threads at once.
 */
#include <io.h>
#include <windows.h>

#include <functional>
#include <utility>
#include <vector>

#include "allocations.h"
#include "module_fixture.h"
#include "signal/sample_conversion.h"
#include "support/files.h"
#include "support/measures.h"
#include "support/speech.h"
#include "support/thread.h"
#include "system/file.h"

namespace vozerididozirar {
namespace {

using namespace test;

// Interleaved stereo, two samples per frame: a voice with noise on the first channel, another
// voice at 0.3 of its level on the second. The channels differ, so mixing them up changes the
// result.
Pcm TwoTalkers(int rate_hz, double seconds) {
  return test::Interleave(Add(Speech(rate_hz, seconds), WhiteNoise(rate_hz, seconds, 200)),
                          Scale(Speech(rate_hz, seconds, Talker::kPlayer), 0.3));
}

/// Runs the float path, and gives the first output channel. Buffers have exactly the size that the module may touch.
Pcm ProcessFloat(AudioProcessing& module, const std::vector<Pcm>& input, int input_hz, SampleLayout input_layout,
                 int output_hz, bool with_render = false) {
  const int frames = input_hz / 100;
  std::vector<std::vector<float>> chunks(input.size(), std::vector<float>(frames));
  // The pointers are taken once and stay valid, because neither the chunks nor the output buffer
  // are resized during the run.
  std::vector<const float*> source;
  for (const auto& chunk : chunks) source.push_back(chunk.data());
  std::vector<float> processed(output_hz / 100);
  const std::vector<float*> destination = {processed.data()};

  Pcm output;
  // Samples after the last whole chunk are dropped. The first channel sets the length, so the
  // others must be at least as long.
  for (size_t start = 0; start + frames <= input[0].size(); start += frames) {
    for (size_t i = 0; i < input.size(); ++i) Int16ToUnitFloat(&input[i][start], frames, chunks[i].data());
    EXPECT_EQ(module.ProcessCaptureFloat(source.data(), frames, input_hz, input_layout, output_hz, kLayoutMono,
                                         destination.data()),
              kProcOk);
    for (const float sample : processed) output.push_back(UnitFloatToInt16(sample));
    // A render frame goes in between two capture chunks, where it could disturb state that the
    // capture still needs.
    if (!with_render) continue;
    AudioFrame render(nullptr, frames, input_hz, 1);
    EXPECT_EQ(module.AnalyzeRenderFrame(&render), kProcOk);
  }
  return output;
}

TEST(AudioProcessing, ProcessesEachChannelAsIfItWereAlone) {
  for (const int rate_hz : {8000, 16000, 32000}) {
    const Pcm input = TwoTalkers(rate_hz, 2.5);
    // The temporary module lives until the end of the full expression, and so through the whole
    // run.
    const Pcm stereo = Process(*NewCallModule(), input, rate_hz, 2);
    for (const int channel : {0, 1}) {
      const Pcm alone = Process(*NewCallModule(), Channel(input, channel), rate_hz);
      EXPECT_TRUE(Channel(stereo, channel) == alone) << rate_hz << " Hz, channel " << channel;
      // Equality alone would also hold for two silent outputs; this bound makes sure that the
      // talker comes through.
      EXPECT_NEAR(GainDb(Channel(input, channel), alone), 0, 6);
    }
  }
}

TEST(AudioProcessing, OnlyMeasuresWhenNoStageChangesSamples) {
  const Module module = NewModule();
  // While disabled, the estimator answers with an error code in place of a level.
  EXPECT_EQ(module->GetLevelEstimator()->CaptureLevel(), kProcNotEnabled);
  module->GetVoiceDetection()->SetEnabled(true);
  module->GetLevelEstimator()->SetEnabled(true);
  module->set_output_muted(true);

  const Pcm input = TwoTalkers(32000, 1);
  // Equal to the bit: the two enabled stages only read the samples, and marking the output as
  // muted must not change them either.
  EXPECT_TRUE(Process(*module, input, 32000, 2) == input);
  // The level is given in dB below full scale, as a positive number: an RMS of a tenth of 32768
  // reads 20.
  EXPECT_NEAR(module->GetLevelEstimator()->CaptureLevel(), -Db(Rms(input) / 32768), 0.5);
  // Reading the level starts a new measurement, so a second reading with no chunk in between gives
  // 127.
  EXPECT_EQ(module->GetLevelEstimator()->CaptureLevel(), 127);

  // The last chunk of the input: 320 frames of two channels are 640 samples.
  AudioFrame frame = FrameAt(input, input.size() - 640, 32000, 2);
  module->ProcessCaptureFrame(&frame);
  EXPECT_EQ(frame.voiceActivity, kVoiceActive);
}

TEST(AudioProcessing, RefusesBadFrames) {
  // In the last row 320 frames do not fit 16 kHz. The render path refuses the change of rate
  // itself, while the capture path has already moved the module to 16000 when it refuses the
  // length. The other rows leave the rate at 32000.
  const struct {
    int frames, rate_hz, channels;
    ProcessingError capture, render;
    int rate_after_hz;
  } kCases[] = {
      {441, 44100, 1, kProcBadSampleRate, kProcBadSampleRate, 32000},
      {480, 48000, 2, kProcBadSampleRate, kProcBadSampleRate, 32000},
      {320, 32000, 3, kProcBadChannelCount, kProcBadChannelCount, 32000},
      {320, 32000, 0, kProcBadChannelCount, kProcBadChannelCount, 32000},
      {160, 32000, 1, kProcBadFrameLength, kProcBadFrameLength, 32000},
      {320, 16000, 1, kProcBadFrameLength, kProcBadSampleRate, 16000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.frames << " x " << c.channels << " at " << c.rate_hz);
    const Module module = NewCallModule();
    module->set_rate_hz(32000);
    // Long enough for the largest frames of the table, which hold 960 samples.
    const Pcm input = Counter(1000);
    AudioFrame frame(input.data(), c.frames, c.rate_hz, c.channels);
    EXPECT_EQ(module->AnalyzeRenderFrame(&frame), c.render);
    EXPECT_EQ(module->ProcessCaptureFrame(&frame), c.capture);
    // A refused frame keeps its samples.
    EXPECT_TRUE(std::equal(frame.samples, frame.samples + frame.SampleCount(), input.begin()));
    EXPECT_EQ(module->rate_hz(), c.rate_after_hz);
  }
  EXPECT_EQ(NewModule()->ProcessCaptureFrame(nullptr), kProcNullPointer);
  EXPECT_EQ(NewModule()->AnalyzeRenderFrame(nullptr), kProcNullPointer);
}

TEST(AudioProcessing, ItsStagesTakeSettingsUpToTheEndsOfTheirRangesAndKeepTheOldOnesOtherwise) {
  const Module module = NewCallModule();
  GainControl& gain = *module->GetGainControl();
  EchoCancellation& echo = *module->GetEchoCancellation();
  EchoControlMobile& mobile = *module->GetEchoControlMobile();
  // Each row drives one setting through its setter and getter, trying the last value inside each
  // end of the range and the first one outside. In the two analog rows the other limit is held
  // fixed, so 301 is refused for passing the maximum of 300, and 9 for falling below the minimum
  // of 10.
  const struct {
    const char* name;
    std::function<ProcessingError(int)> set;
    std::function<int()> get;
    std::vector<std::pair<int, bool>> values;  // In turn, and whether each is taken.
  } kSettings[] = {
      {"target level",
       [&](int v) { return gain.set_target_level_dbfs(v); },
       [&] { return gain.get_target_level_dbfs(); },
       {{5, true}, {-1, false}, {0, true}, {32, false}, {31, true}}},
      {"compression gain",
       [&](int v) { return gain.set_compression_gain_db(v); },
       [&] { return gain.get_compression_gain_db(); },
       {{5, true}, {-1, false}, {0, true}, {91, false}, {90, true}}},
      {"gain mode",
       [&](int v) { return gain.set_mode(GainControl::GainMode{v}); },
       [&] { return static_cast<int>(gain.get_mode()); },
       {{1, true}, {-1, false}, {0, true}, {3, false}, {2, true}}},
      {"analog minimum",
       [&](int v) { return gain.set_analog_limits(v, 300); },
       [&] { return gain.analog_limit_min(); },
       {{20, true}, {-1, false}, {0, true}, {301, false}, {299, true}}},
      {"analog maximum",
       [&](int v) { return gain.set_analog_limits(10, v); },
       [&] { return gain.analog_limit_max(); },
       {{20, true}, {9, false}, {11, true}, {65536, false}, {65535, true}}},
      {"noise suppression",
       [&](int v) { return module->GetNoiseSuppression()->set_aggressiveness(NoiseAggressiveness{v}); },
       [&] { return static_cast<int>(module->GetNoiseSuppression()->aggressiveness()); },
       {{1, true}, {-1, false}, {0, true}, {4, false}, {3, true}}},
      {"voice likelihood",
       [&](int v) { return module->GetVoiceDetection()->set_detection_likelihood(VoiceLikelihood{v}); },
       [&] { return static_cast<int>(module->GetVoiceDetection()->detection_likelihood()); },
       {{1, true}, {-1, false}, {0, true}, {4, false}, {3, true}}},
      {"echo suppression",
       [&](int v) { return echo.set_echo_suppression_level(EchoSuppressionLevel{v}); },
       [&] { return static_cast<int>(echo.echo_suppression_level()); },
       {{1, true}, {-1, false}, {0, true}, {3, false}, {2, true}}},
      {"echo route",
       [&](int v) { return mobile.set_echo_route(MobileEchoRoute{v}); },
       [&] { return static_cast<int>(mobile.echo_route()); },
       {{1, true}, {-1, false}, {0, true}, {5, false}, {4, true}}},
  };
  for (const auto& [name, set, get, values] : kSettings) {
    for (const auto& [value, taken] : values) {
      // A refused value must leave this one in place: the target level is 5 when -1 is refused,
      // and stays 5.
      const int before = get();
      EXPECT_EQ(set(value), taken ? kProcOk : kProcBadParameter) << name << " " << value;
      EXPECT_EQ(get(), taken ? value : before) << name << " " << value;
    }
  }

  // An analog level within the limits is taken; one outside them is refused, and still counts as given. (Limits
  // that leave no room between them are taken but cannot be prepared, and the old ones stay.)
  ASSERT_EQ(gain.set_analog_limits(10, 200), kProcOk);
  ASSERT_EQ(gain.set_mode(GainControl::kAutoAnalog), kProcOk);
  for (const auto& [level, taken] : {std::pair{10, true}, {9, false}, {201, false}, {200, true}}) {
    const int before = gain.capture_analog_level();
    EXPECT_EQ(gain.set_capture_analog_level(level), taken ? kProcOk : kProcBadParameter) << level;
    EXPECT_EQ(gain.capture_analog_level(), taken ? level : before) << level;
    // Each level is followed by one chunk, which uses it up. The chunk passes after a refused
    // level too, and the getter then still shows the last level taken: 10 after 9, and 10 again
    // after 201.
    Pcm chunk = Speech(16000, 0.01);
    AudioFrame frame = FrameAt(chunk, 0, 16000);
    EXPECT_EQ(module->ProcessCaptureFrame(&frame), kProcOk) << level;
  }
  Pcm chunk = Speech(16000, 0.01);
  AudioFrame frame = FrameAt(chunk, 0, 16000);
  EXPECT_EQ(module->ProcessCaptureFrame(&frame), kProcStreamParameterNotSet) << "one chunk per level";
  EXPECT_EQ(gain.set_analog_limits(50, 50), kProcUnspecified);
  EXPECT_EQ(gain.analog_limit_min(), 10);
  EXPECT_EQ(gain.analog_limit_max(), 200);

  // Only one echo stage of the module's own may run.
  ASSERT_EQ(echo.SetEnabled(true), kProcOk);
  // The second stage is refused and stays off while the first one runs, and the running one has to
  // be switched off before the other can start. Both orders are tried.
  EXPECT_EQ(mobile.SetEnabled(true), kProcBadParameter);
  EXPECT_FALSE(mobile.IsEnabled());
  ASSERT_EQ(echo.SetEnabled(false), kProcOk);
  ASSERT_EQ(mobile.SetEnabled(true), kProcOk);
  EXPECT_EQ(echo.SetEnabled(true), kProcBadParameter);
  EXPECT_FALSE(echo.IsEnabled());
}

TEST(AudioProcessing, ChoosesItsRatesFromTheFormats) {
  // In the accepted rows the lower of the two rates decides: 11025 is raised to 16000, 4000 to
  // 8000, and 44100 is held to 32000, which splits into bands of 16000. The refused rows show the
  // 16000 that the new module started with. A rate of 99 Hz gives less than one sample per chunk.
  const struct {
    int input_hz, output_hz;
    SampleLayout input, output;
    ProcessingError result;
    int processing_hz, band_hz;
  } kCases[] = {
      {48000, 44100, kLayoutStereoKeyboard, kLayoutStereo, kProcOk, 32000, 16000},
      {48000, 11025, kLayoutStereo, kLayoutMono, kProcOk, 16000, 16000},
      {4000, 48000, kLayoutMono, kLayoutMono, kProcOk, 8000, 8000},
      {0, 8000, kLayoutMono, kLayoutMono, kProcBadSampleRate, 16000, 16000},
      {99, 8000, kLayoutMono, kLayoutMono, kProcBadSampleRate, 16000, 16000},
      {8000, 8000, kLayoutMono, kLayoutStereo, kProcBadChannelCount, 16000, 16000},
      {8000, 8000, SampleLayout{4}, kLayoutMono, kProcBadChannelCount, 16000, 16000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.input_hz << " to " << c.output_hz);
    const Module module = NewCallModule();
    EXPECT_EQ(module->InitializeWithFormats(c.input_hz, c.output_hz, 16000, c.input, c.output, kLayoutMono), c.result);
    EXPECT_EQ(module->processing_rate_hz(), c.processing_hz);
    EXPECT_EQ(module->band_rate_hz(), c.band_hz);
  }

  // With a narrow output the render is processed at 8 kHz too, which a 16 kHz frame cannot be brought to.
  const Module module = NewCallModule();
  module->InitializeWithFormats(16000, 8000, 16000, kLayoutMono, kLayoutMono, kLayoutMono);
  AudioFrame frame(nullptr, 160, 16000, 2);
  EXPECT_EQ(module->AnalyzeRenderFrame(&frame), kProcBadSampleRate);
  // The float path resamples, so it takes 44.1 kHz where the frame path refused 16 kHz. A chunk
  // must still be exactly 10 ms: 441 frames, not 440.
  const std::vector<float> silence(441);
  const float* const channels[] = {silence.data(), silence.data()};
  EXPECT_EQ(module->AnalyzeRenderFloat(channels, 441, 44100, kLayoutStereo), kProcOk);
  EXPECT_EQ(module->AnalyzeRenderFloat(channels, 440, 44100, kLayoutStereo), kProcBadFrameLength);
}

TEST(AudioProcessing, FloatPathResamplesAndMixesDown) {
  for (const auto& [input_hz, output_hz] : {std::pair{44100, 44100}, {48000, 16000}, {8000, 32000}}) {
    const Module module = NewModule();
    module->GetHighPassFilter()->SetEnabled(true);
    // Not a whole number of periods per chunk, so that every sample of a chunk shows.
    const std::vector<Pcm> input = {Sine(1030, input_hz, 0.5, 12000), Sine(1030, input_hz, 0.5, 4000)};
    // The two sines are in phase, so the mono output is their mean, (12000 + 4000) / 2 = 8000. The
    // noise bound also catches breaks at the edges of chunks.
    const SineFit fit = FitSine(ProcessFloat(*module, input, input_hz, kLayoutStereo, output_hz), 1030, output_hz);
    EXPECT_NEAR(Db(fit.amplitude / 8000), 0, 0.3) << input_hz << " to " << output_hz;
    EXPECT_GT(fit.snr_db, 55) << input_hz << " to " << output_hz;
  }
}

TEST(AudioProcessing, RenderFramesLeaveAMixedDownCaptureAlone) {
  const std::vector<Pcm> input = {Speech(16000, 0.5), WhiteNoise(16000, 0.5)};
  // Both runs use a fresh module and the same capture, and differ only in the render frame after
  // each chunk. Equal output means that the render path leaves the capture's state alone.
  const auto run = [&](bool with_render) {
    const Module module = NewModule();
    module->GetNoiseSuppression()->SetEnabled(true);
    return ProcessFloat(*module, input, 16000, kLayoutStereo, 16000, with_render);
  };
  EXPECT_TRUE(run(true) == run(false));
}

TEST(AudioProcessing, BeamformingTakesEveryMicrophoneAndWritesOneChannel) {
  ProcessingOptions options;
  options.Set(BeamformingOption{.enabled = true, .positions = {{0, 0, 0}, {0.05f, 0, 0}}});
  const Module module(NewAudioProcessingWithOptions(options));
  // Two microphones are configured, but no two-channel format has been given yet, so a change of
  // rate alone is refused. The stereo chunks below bring the matching format.
  EXPECT_EQ(module->set_rate_hz(32000), kProcBadChannelCount);

  module->GetHighPassFilter()->SetEnabled(true);
  const std::vector<Pcm> input = {Sine(1000, 32000, 0.2), Silence(32000, 0.2)};
  // The tone reaches only the first microphone. An ordinary mixdown with the silent second one
  // would halve it to 5000, so an amplitude of 10000 tells the two apart.
  EXPECT_NEAR(FitSine(ProcessFloat(*module, input, 32000, kLayoutStereo, 32000), 1000, 32000).amplitude, 10000, 100);
}

TEST(AudioProcessing, KeepsReportingAFailedPreparationUntilItWorks) {
  const Module module = NewCallModule();
  const Pcm input = TwoTalkers(32000, 0.3);
  {
    // For this scope the thread's non-throwing `new` gives null; memory is back before the final
    // comparison.
    const OutOfMemory no_memory;
    EXPECT_EQ(module->GetLevelEstimator()->SetEnabled(true), kProcHandleCreateFailed);
    EXPECT_FALSE(module->GetLevelEstimator()->IsEnabled());

    AudioFrame frame =
        FrameAt(input, 0, 32000, 2);  // The first stage fails to set up, and none gets its second instance.
    // Tried twice, because a module that reported the failure only once would look ready on the
    // second chunk.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(module->ProcessCaptureFrame(&frame), kProcUnspecified);
      EXPECT_EQ(module->AnalyzeRenderFrame(&frame), kProcUnspecified);
    }
    // This setting is taken even while the module cannot be prepared.
    EXPECT_EQ(module->GetPreProcessor()->set_delay_logging(true), kProcOk);
  }
  // With memory back, the module must prepare itself completely and match one that never failed,
  // with nothing left of the failed attempts.
  EXPECT_TRUE(Process(*module, input, 32000, 2) == Process(*NewCallModule(), input, 32000, 2));
}

TEST(AudioProcessing, AllocatesNothingWhileTheFormatsStay) {
  const Module module = NewCallModule();
  module->GetLevelEstimator()->SetEnabled(true);
  // The formats are set before counting starts, so that the preparation they cause stays out of
  // the count.
  module->InitializeWithFormats(32000, 32000, 32000, kLayoutStereo, kLayoutStereo, kLayoutStereo);
  const Pcm render = TwoTalkers(32000, 1);
  // The 2000 interleaved samples are 1000 frames, about 31 ms. The number must be even, or the two
  // channels would change places.
  Pcm capture = Delay(render, 2000);

  const size_t before = AllocationCount();
  // Moved in, because copying the signal would itself allocate. The count covers this thread only.
  Process(*module, std::move(capture), 32000, 2, render);
  EXPECT_EQ(AllocationCount(), before);
}

TEST(AudioProcessing, CaptureDelayIsClampedAndCountsForOneChunk) {
  const Module module = NewModule();
  // The stored delay is the given one plus the bias, held between 0 and 800 ms, with a warning
  // whenever it had to be clamped: 701 + 100 gives 801 and is stored as 800. The last row would
  // overflow if the bias were simply added in 32 bits.
  const struct {
    int bias_ms, delay_ms, stored_ms;
    ProcessingError result;
  } kCases[] = {{0, -5, 0, kProcParameterWarning},
                {100, 700, 800, kProcOk},
                {100, 701, 800, kProcParameterWarning},
                {100, INT32_MAX, 800, kProcParameterWarning}};
  for (const auto& c : kCases) {
    module->set_delay_bias_ms(c.bias_ms);
    EXPECT_EQ(module->set_capture_delay_ms(c.delay_ms), c.result) << c.delay_ms;
    EXPECT_EQ(module->capture_delay_ms(), c.stored_ms) << c.delay_ms;
    EXPECT_TRUE(module->capture_delay_was_set());
    // One chunk uses the delay up, so it has to be given again for the next.
    Process(*module, Silence(16000, 0.01), 16000);
    EXPECT_FALSE(module->capture_delay_was_set());
  }
}

TEST(AudioProcessing, RefusesDebugRecordingAndClosesTheHandle) {
  const TempDir dir;
  const Module module = NewModule();
  // The temporary file object closes its own descriptor at the end of this statement, and the
  // duplicate is then the only one that keeps the file open.
  const int descriptor = _dup(_fileno(OpenUtf8File(dir.File("debug").c_str(), "wb").get()));
  EXPECT_EQ(module->StartRecordingToPlatformFile(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))),
            kProcUnsupportedOperation);
  // Duplicating fails because the handle behind the descriptor is gone: the module takes ownership
  // and closes it even though it refuses to record.
  EXPECT_EQ(_dup(descriptor), -1);
  EXPECT_EQ(module->StartRecordingToPlatformFile(INVALID_HANDLE_VALUE), kProcNullPointer);
}

TEST(AudioProcessing, DumpsEachStageWithoutDisturbingTheSignal) {
  const TempDir dir;
  const auto dump = [&](const char* name) { return ToPcm(ReadFile(dir.File(name))); };
  const Pcm input = TwoTalkers(32000, 0.5);

  Module module = NewModule();
  module->GetHighPassFilter()->SetEnabled(true);
  module->GetNoiseSuppression()->SetEnabled(true);
  // The echo stage's file lies in a folder that does not exist. It cannot be opened, and the other
  // four must be written all the same.
  module->StartStageDump(dir.File("high-pass").c_str(), dir.File("no/such/folder").c_str(), dir.File("noise").c_str(),
                         dir.File("out").c_str(), dir.File("in").c_str());
  const Pcm output = Process(*module, input, 32000, 2);
  module->StopStageDump();
  // Runs on after the dump has stopped. The files are compared with a single run below, so
  // anything written now would show.
  Process(*module, input, 32000, 2);

  EXPECT_TRUE(dump("in") == input);
  EXPECT_TRUE(dump("out") == output);
  // Merged for the dump, each stage's bands are what a module that ends with that stage puts out.
  EXPECT_TRUE(dump("noise") == output);
  const Module high_pass_only = NewModule();
  high_pass_only->GetHighPassFilter()->SetEnabled(true);
  EXPECT_TRUE(dump("high-pass") == Process(*high_pass_only, input, 32000, 2));

  // A second dump, of one band, that the module's end has to close.
  module->StartStageDump(nullptr, dir.File("echo").c_str(), nullptr, nullptr, nullptr);
  Process(*module, Speech(16000, 0.1), 16000);
  // Destroying the module has to finish and close the file before it is read.
  module.reset();
  // A tenth of a second at 16 kHz is 1600 samples.
  EXPECT_EQ(dump("echo").size(), 1600U);
  // The second dump gave no name for the input, so the file from the first one must be unchanged.
  EXPECT_TRUE(dump("in") == input);
}

TEST(AudioProcessing, TakesCaptureRenderAndSettingsFromThreeThreads) {
  const Module module = NewCallModule();
  // Set before the threads start, so that the format stays the same throughout and the loop below
  // can expect 32000 on each turn.
  module->set_rate_hz(32000);
  const Pcm input = TwoTalkers(32000, 0.5);
  const Thread capture([&] { Process(*module, input, 32000, 2); });
  const Thread render([&] {
    for (size_t start = 0; start < input.size(); start += 640) {
      AudioFrame frame = FrameAt(input, start, 32000, 2);
      EXPECT_EQ(module->AnalyzeRenderFrame(&frame), kProcOk);
    }
  });
  // Changes settings for as long as the capture thread runs. Noise suppression is switched on each
  // turn, and the target level passes through its whole range from 0 to 31, so each call has to be
  // accepted.
  for (int turn = 0; !capture.Join(1); ++turn) {
    EXPECT_EQ(module->GetNoiseSuppression()->SetEnabled(turn % 2), kProcOk);
    EXPECT_EQ(module->GetGainControl()->set_target_level_dbfs(turn % 32), kProcOk);
    EXPECT_EQ(module->GetLevelEstimator()->SetEnabled(true), kProcOk);
    EXPECT_GE(module->GetLevelEstimator()->CaptureLevel(), 0);
    EXPECT_EQ(module->GetPreProcessor()->SetEQ(), kProcOk);
    module->GetPreProcessor()->Reset(2);
    module->GetVoiceDetection()->set_capture_has_voice(module->GetPreProcessor()->capture_has_echo());
    EXPECT_EQ(module->processing_rate_hz(), 32000);
  }
}

}  // namespace
}  // namespace vozerididozirar
