/*
 * Starts, stops and feeds two recorders, each reached only through its own SharedSlot. Both starts
 * share one template that builds and initializes the recorder inside Fill, and the pushes hand Use
 * a small lambda that unpacks the block for the recorder.
 */
#include "core/mix_recorders.h"

#include "system/log.h"
#include "system/make_or_null.h"

namespace varadid {
namespace {

// A recorder that was kept counts as a success but is not logged, so a repeated start returns true
// silently.
template <typename Recorder, typename... Arguments>
bool StartRecorder(SharedSlot<Recorder>& slot, const char* success_text, const char* failure_text,
                   Arguments... arguments) {
  using Outcome = typename SharedSlot<Recorder>::Outcome;
  const Outcome outcome = slot.Fill([&] {
    auto recorder = vozerididozirar::MakeOrNull<Recorder>(arguments...);
    // A recorder whose Init fails is destroyed here and the slot gets null, so the audio threads
    // never push to one that is half set up.
    return recorder && recorder->Init() ? std::move(recorder) : nullptr;
  });
  if (outcome != Outcome::kKept) AudioLog("%s", outcome == Outcome::kMade ? success_text : failure_text);
  return outcome != Outcome::kFailed;
}

// The lambda holds the block by reference and must run before the block goes away.
auto PushAsRecording(const PcmBlock& block) {
  return [&block](auto& recorder) {
    recorder.PushRecordingData(block.samples, block.bytes, block.format.rate_hz, block.format.channels);
  };
}

}  // namespace

bool MixRecorders::StartAudioSaver(const char* path) {
  return StartRecorder(saver_, "AudioCore::StartAudioSaver: AudioSaver start successful.",
                       "AudioCore::StartAudioSaver: Init AudioSaver Failed.", path);
}

bool MixRecorders::StopAudioSaver() {
  if (saver_.Clear()) AudioLog("AudioCore::StartAudioSaver: AudioSaver stop successful.");
  return true;
}

bool MixRecorders::StartPlaybackAudioRecord(IPlaybackAudioRecordNotify* listener) {
  return StartRecorder(playback_record_, "CAudioCore::StartPlaybackAudioRecord: PlaybackAudioRecord start successful.",
                       "CAudioCore::StartPlaybackAudioRecord: Init PlaybackAudioRecord Failed.", listener, "");
}

bool MixRecorders::StopPlaybackAudioRecord() {
  if (playback_record_.Clear()) AudioLog("CAudioCore::StopPlaybackAudioRecord: PlaybackAudioRecord stop successful.");
  return true;
}

void MixRecorders::PushRecordingToSaver(const PcmBlock& block) { saver_.Use(PushAsRecording(block)); }

void MixRecorders::PushRecordingToPlaybackRecord(const PcmBlock& block) {
  playback_record_.Use(PushAsRecording(block));
}

void MixRecorders::PushPlayout(const PcmBlock& block) {
  // Generic, because the two recorders are unrelated types to this code.
  const auto push = [&block](auto& recorder) {
    recorder.PushPlayoutData(block.samples, block.bytes, block.format.rate_hz, block.format.channels);
  };
  saver_.Use(push);
  playback_record_.Use(push);
}

}  // namespace varadid
