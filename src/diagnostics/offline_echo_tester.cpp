#include "diagnostics/offline_echo_tester.h"

#include <array>
#include <new>
#include <string_view>

#include "diagnostics/echo_dump_files.h"
#include "diagnostics/jdf_registry.h"
#include "preproc/echo_params.h"
#include "recording/wav_dump_file.h"

namespace varadid {
namespace {

using vozerididozirar::AudioFrame;
using vozerididozirar::AudioProcessing;
using vozerididozirar::GainControl;

constexpr size_t kShortestDumpFolder = 3;  // A drive's root.

void ConfigureForCall(AudioProcessing& module) {
  module.GetHighPassFilter()->SetEnabled(true);
  module.GetNoiseSuppression()->set_aggressiveness(vozerididozirar::kNoiseStrongest);
  module.GetNoiseSuppression()->SetEnabled(false);  // The pre-processor has a suppressor of its own.
  module.GetVoiceDetection()->SetEnabled(true);
  module.GetVoiceDetection()->set_detection_likelihood(vozerididozirar::kLikelihoodLow);
  module.GetEchoControlMobile()->set_echo_route(vozerididozirar::kEchoRouteLoudest);
  module.GetEchoControlMobile()->SetEnabled(false);
  module.GetPreProcessor()->SetEnabled(true);
  module.GetEchoCancellation()->set_echo_suppression_level(vozerididozirar::kEchoSuppressHigh);
  module.GetEchoCancellation()->set_drift_compensation(false);
  module.GetEchoCancellation()->SetEnabled(true);
  if (GainControl* const gain = module.GetGainControl()) {
    gain->set_analog_limits(0, 255);
    gain->set_target_level_dbfs(3);
    gain->set_compression_gain_db(0);
    gain->set_mode(GainControl::kAutoDigital);
    gain->SetEnabled(true);
  }
}

/// A caller's source with the frame that it fills.
class FrameReader {
 public:
  explicit FrameReader(IAudioTestSource& source) : source_(source) {
    source_.Prepare(frame.samples, &frame.samplesPerChannel, &frame.sampleRateHz, &frame.channels);
  }

  bool Next() {
    return source_.ReadFrame(frame.samples, &frame.samplesPerChannel, &frame.sampleRateHz, &frame.channels) == 0;
  }

  AudioFrame frame;

 private:
  IAudioTestSource& source_;
};

void WriteFirstChannel(const AudioFrame& frame, WavDumpFile& file) {
  if (frame.channels < 1) return;
  std::array<int16_t, vozerididozirar::kAudioFrameMaxSamples> mono;
  const int count = frame.SampleCount() / frame.channels;
  for (int i = 0; i < count; ++i) mono[i] = frame.samples[i * frame.channels];
  file.Write(mono.data(), count * static_cast<int>(sizeof(int16_t)));
}

void BeginDumps(JdfRegistry& dumps, const char* folder) {
  dumps.SetFolder(folder);
  AddEchoDumpFiles(dumps);
  dumps.ints[0] = dumps.ints[1] = 0;
}

/// Tells the probes the frame's number, and its time in seconds.
void AdvanceDumps(JdfRegistry& dumps) { dumps.floats[0] = static_cast<float>(++dumps.ints[0] * 0.01); }

class CAudioAECTest final : public IAudioAECTest {
 public:
  void Release() override { delete this; }

  void ProcessFiles(IAudioTestSource* far_source, IAudioTestSource* near_source, const char* output_path,
                    int sample_rate_hz, const char* parameters, int parameters_length, int* frames_out,
                    const char* dump_folder) override {
    if (frames_out) *frames_out = 0;
    WavDumpFile output(sample_rate_hz, 1, 16, output_path);
    const auto module = NewEchoTestProcessor(parameters, parameters_length, sample_rate_hz);
    if (!module || !far_source || !near_source) return;
    if (dump_folder && std::string_view(dump_folder).size() < kShortestDumpFolder) return;
    JdfRegistry* const dumps = dump_folder ? &JdfRegistry::Instance() : nullptr;
    if (dumps) BeginDumps(*dumps, dump_folder);

    FrameReader far_end(*far_source);
    FrameReader near_end(*near_source);
    while (far_end.Next() && near_end.Next()) {
      if (dumps) AdvanceDumps(*dumps);
      if (frames_out) ++*frames_out;
      module->AnalyzeRenderFrame(&far_end.frame);
      module->set_capture_delay_ms(0);
      module->ProcessCaptureFrame(&near_end.frame);
      WriteFirstChannel(near_end.frame, output);
    }
    if (dumps) dumps->WriteAll();
  }
};

}  // namespace

IAudioAECTest* NewAudioAECTest() { return new (std::nothrow) CAudioAECTest; }

std::unique_ptr<AudioProcessing> NewEchoTestProcessor(const char* parameters, int parameters_length,
                                                      int sample_rate_hz) {
  const std::string_view text =
      parameters && parameters_length > 0 ? std::string_view(parameters, parameters_length) : std::string_view();
  ParseEchoParamText(text, &gEapParams, &gApipParams, &gEdepParams, &gAcpParams);

  std::unique_ptr<AudioProcessing> module(vozerididozirar::NewAudioProcessing());
  if (!module) return nullptr;
  ConfigureForCall(*module);
  if (sample_rate_hz == 32000) module->set_rate_hz(sample_rate_hz);
  return module;
}

}  // namespace varadid
