// The switches of the debug recording, the stage dumps and the test inputs.

#include <string>

#include "core/audio_core.h"

namespace varadid {
namespace {

constexpr char kDefaultFolder[] = "E:\\";

void OpenTestInput(TestInput& input, const char* path, const char* default_name) {
  input.Open(path ? path : (std::string(kDefaultFolder) + default_name).c_str());
}

}  // namespace

void CAudioCore::StartDebugRecording(const char* folder) { debug_recorder_.Start(folder ? folder : kDefaultFolder); }

void CAudioCore::StartStageDump(const char* after_high_pass, const char* after_echo, const char* after_noise,
                                const char* output, const char* input) {
  if (processing_) processing_->StartStageDump(after_high_pass, after_echo, after_noise, output, input);
}

void CAudioCore::StopStageDump() {
  if (processing_) processing_->StopStageDump();
}

void CAudioCore::OpenTestInputFiles(const char* near_end_path, const char* far_end_path) {
  OpenTestInput(far_end_input_, far_end_path, "farend_test.pcm");
  OpenTestInput(near_end_input_, near_end_path, "nearend_test.pcm");
}

void CAudioCore::CloseTestInputFiles() {
  far_end_input_.Close();
  near_end_input_.Close();
}

}  // namespace varadid
