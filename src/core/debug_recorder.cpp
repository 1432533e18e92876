#include "core/debug_recorder.h"

#include "system/make_or_null.h"

namespace varadid {
namespace {

int BytesOf(const vozerididozirar::AudioFrame& frame) { return static_cast<int>(BlockOf(frame).bytes); }

}  // namespace

DebugRecorder::Recording::Recording(const std::string& folder)
    : writer(kNearEndFormat.rate_hz, kNearEndFormat.channels, (folder + "farend.wav").c_str(),
             (folder + "nearend.wav").c_str(), (folder + "out.wav").c_str(), (folder + "delay.wav").c_str(),
             (folder + "eventlog.txt").c_str(), /*seconds=*/0) {}

void DebugRecorder::Start(const std::string& folder) {
  recording_.Replace([&] { return vozerididozirar::MakeOrNull<Recording>(folder); });
}

void DebugRecorder::WriteNearEnd(const PcmBlock& block) {
  recording_.Use([&](Recording& recording) {
    const auto frame = ConvertToFrame(recording.near_end_converter, block, kNearEndFormat);
    recording.writer.WriteNearEnd(frame.samples, BytesOf(frame));
  });
}

void DebugRecorder::WriteFarEnd(const PcmBlock& block) {
  recording_.Use([&](Recording& recording) {
    const auto frame = ConvertToFrame(recording.far_end_converter, block, kFarEndFormat);
    recording.writer.WriteFarEnd(frame.samples, BytesOf(frame));
  });
}

void DebugRecorder::WriteOutput(const PcmBlock& block) {
  recording_.Use([&](Recording& recording) {
    recording.writer.WriteOutput(block.samples, static_cast<int>(block.bytes));
    recording.writer.PushDelayMark(0);
  });
}

void DebugRecorder::WriteEvent(const char* text) {
  recording_.Use([text](Recording& recording) { recording.writer.WriteEvent(text); });
}

}  // namespace varadid
