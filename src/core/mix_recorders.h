#pragma once

#include "core/pcm_block.h"
#include "core/shared_slot.h"
#include "recording/audio_saver.h"
#include "recording/playback_audio_record.h"

namespace varadid {

/// The two recorders of the mix. Clients start and stop them while the audio threads push.
class MixRecorders {
 public:
  /// A start keeps a recorder that is running, and a stop always succeeds.
  bool StartAudioSaver(const char* path);
  bool StopAudioSaver();
  bool StartPlaybackAudioRecord(IPlaybackAudioRecordNotify* listener);
  bool StopPlaybackAudioRecord();

  void PushRecordingToSaver(const PcmBlock& block);
  void PushRecordingToPlaybackRecord(const PcmBlock& block);
  /// To both.
  void PushPlayout(const PcmBlock& block);

 private:
  SharedSlot<AudioSaver> saver_;
  SharedSlot<PlaybackAudioRecord> playback_record_;
};

}  // namespace varadid
