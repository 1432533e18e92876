#pragma once

#include <ravoaudio/audio_file_player.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "codec/file/audio_file_decoder.h"
#include "effects/equalizer.h"
#include "mixing/audio_convert.h"
#include "mixing/volume_scaler.h"
#include "system/critical_section.h"

namespace varadid {

class AudioFilePlayerMgr;

enum FilePlayerState : int32_t {
  kFilePlayerPlaying = 0,
  kFilePlayerStopped = 1,
  kFilePlayerPaused = 2,
  kFilePlayerResumed = 3,  ///< Plays like kFilePlayerPlaying.
};

/// A file player. It has no thread: the client drives it from its own, and the manager pulls it on the playout thread.
/// It never calls the manager or the listener with its lock held.
class AudioFilePlayerImpl final : public IAudioFilePlayer {
 public:
  /// Registered with `manager` for all its life.
  explicit AudioFilePlayerImpl(AudioFilePlayerMgr& manager);
  ~AudioFilePlayerImpl() override;

  void Release() override;
  bool Open(const char* path) override;
  int Seek(int position_ms) override;
  int GetTotalPlayLengthMS() override;
  void Play() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  int GetPlayPositionMs() override { return position_ms_; }
  bool SetFeedBack(int mode) override;
  void SetNotify(IAudioFilePlayerNotify* notify) override { notify_ = notify; }
  void SetVolume(int percent) override;
  void EnableEq(bool enable) override;
  void SetEqBand(int band, float gain_db) override;

  /// The next 10 ms in the given format, cut to `byte_count`. False, with `out` untouched, when it is not playing.
  bool GetAudioData(int16_t* out, int byte_count, uint8_t bytes_per_frame, uint16_t out_rate_hz, uint16_t out_channels);

  int feedback_mode() const { return feedback_mode_; }

 private:
  using Block = std::array<int16_t, vozerididozirar::kAudioFrameMaxSamples>;

  bool IsPlaying() const;

  // These need the lock.
  void EnterState(FilePlayerState state, const char* cause);
  bool OpenDecoder(const char* log_ending);
  void SetPosition(int position_ms);
  bool ReadBlock();
  void DeliverBlock(int16_t* out, int byte_count, int bytes_per_frame, int out_rate_hz, int out_channels);

  AudioFilePlayerMgr& manager_;
  std::atomic<int> feedback_mode_{kFeedbackNone};
  std::atomic<IAudioFilePlayerNotify*> notify_{nullptr};
  CVolumeScaler volume_;

  CCountedLock lock_;  // Guards all below; the two atomics may be read without it.
  std::atomic<FilePlayerState> state_{kFilePlayerStopped};
  std::atomic<int> position_ms_{0};
  int origin_ms_ = 0;          // Where the last seek went,
  int64_t played_frames_ = 0;  // and how much has been played since.

  bool opened_ = false;
  std::string path_;
  AudioFileType file_type_ = kAudioFileUnknown;
  std::unique_ptr<IAudioFileDecoder> decoder_;  // Always open; there is one unless the state is Stopped.
  int sample_rate_hz_ = 0;
  int channels_ = 0;

  CAudioConvertHolder converter_;
  std::unique_ptr<IEqualizer> equalizer_;
  Block decoded_{};
  Block converted_{};
};

}  // namespace varadid
