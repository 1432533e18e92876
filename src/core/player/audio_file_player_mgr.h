#pragma once

#include <ravoaudio/audio_render.h>
#include <ravoaudio/audio_types.h>

#include <cstdint>
#include <list>
#include <memory>

#include "core/player/file_player_host.h"
#include "mixing/frame_mixer.h"
#include "system/atomic_int32.h"
#include "system/condition_variable.h"
#include "system/critical_section.h"

namespace varadid {

class AudioFilePlayerImpl;

/// Mixes all file players into one render of the core, and those with feedback into the capture too. The render exists
/// while there are players. Pulled on the playout thread; the other operations come from the client's threads.
///
/// A pull arrives under the render manager's lock, then takes ours, then each player's. Starting and destroying the
/// render takes the first of these, so both happen outside our lock.
class AudioFilePlayerMgr final : public IAudioRenderNotify {
 public:
  /// Keeps `host`, and does not call it yet.
  explicit AudioFilePlayerMgr(FilePlayerHost& host);
  /// Every player must have been released.
  ~AudioFilePlayerMgr() override;

  void AddAudioFilePlayer(AudioFilePlayerImpl* player);
  /// The player is not pulled after this. Removing the last one blocks for up to a second.
  void RemoveAudioFilePlayer(AudioFilePlayerImpl* player);

  /// Sets the core's source type from the players' feedback modes. False when there are no players.
  bool SetFeedBackToMicMode();

  bool OnRenderAudioData(void* buffer, int byte_count, int bytes_per_frame, int playout_delay_ms) override;
  void GetAudioFormat(int* /*sample_rate_hz*/, int* /*channels*/) override {}
  bool OnVolumeVisNotify(int* /*level*/) override { return true; }

 private:
  static constexpr int kSampleRateHz = 44100;
  static constexpr int kChannels = 2;
  static constexpr int kBlockFrames = kSampleRateHz / 100;

  IAudioRender* Register(AudioFilePlayerImpl* player);
  IAudioRender* Unregister(AudioFilePlayerImpl* player);
  void PullPlayers(int byte_count, int bytes_per_frame);
  AudioSourceType WantedSourceType() const;

  FilePlayerHost& host_;
  vozerididozirar::AtomicInt32 idle_{1};
  const std::unique_ptr<vozerididozirar::ConditionVariableWrapper> pull_left_;
  const std::unique_ptr<vozerididozirar::CriticalSectionWrapper> lock_;  // Guards all below.
  std::list<AudioFilePlayerImpl*> players_;
  uint64_t additions_ = 0;
  IAudioRender* render_ = nullptr;  // Ours, but destroyed only with the last player: it cannot outlive the core.
  CAudioFrameMixer main_mixer_{kSampleRateHz, kBlockFrames, kChannels};
  CAudioFrameMixer feedback_mixer_{kSampleRateHz, kBlockFrames, kChannels};
  AudioSourceType source_type_ = kAudioSourceMic;  // The last one given to the core.
};

}  // namespace varadid
