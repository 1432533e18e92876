/*
 * Plays one audio file in blocks of about 10 ms that are pulled from it. Client calls move a small
 * state machine and open or drop the decoder; GetAudioData decodes a block, converts it to the
 * requested format, applies volume and equalizer and copies it out. Both sides share the decoder,
 * position and equalizer under lock_. Methods that hold this lock call others that take it again,
 * so it has to be re-entrant. Play needs a successful Open first.
 */
#include "core/player/audio_file_player_impl.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/player/audio_file_player_mgr.h"
#include "signal/fixed_point.h"
#include "signal/resampler/sinc_resampler.h"
#include "system/log.h"

namespace varadid {
namespace {

constexpr int kBlocksPerSecond = 100;
constexpr int kBitsPerSample = 16;

AudioFileType FileTypeOf(std::string_view path) {
  // Without a dot rfind gives npos, which min cuts to the path's length, so the extension is empty
  // and the type unknown. "Song.MP3" yields ".mp3".
  std::string extension(path.substr(std::min(path.rfind('.'), path.size())));
  for (char& letter : extension) {
    if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
  }
  if (extension == ".wav") return kAudioFileWav;
  if (extension == ".mp3") return kAudioFileMp3;
  if (extension == ".aac") return kAudioFileAac;
  return kAudioFileUnknown;
}

/// Whether the converter takes this format; anything else would play as silence.
bool IsPlayable(int sample_rate_hz, int channels) {
  const int block_frames = sample_rate_hz / kBlocksPerSecond;
  // The channel count is tested first, so the division that follows never sees zero. A stereo
  // block may have only half the frames of a mono one, as both must fit the same array.
  return (channels == 1 || channels == 2) && block_frames >= vozerididozirar::SincResampler::kMinRequestFrames &&
         block_frames <= vozerididozirar::kAudioFrameMaxSamples / channels;
}

bool HasEqualizer(int sample_rate_hz) {
  return sample_rate_hz == 11025 || sample_rate_hz == 22050 || sample_rate_hz == 44100 || sample_rate_hz == 48000;
}

}  // namespace

AudioFilePlayerImpl::AudioFilePlayerImpl(AudioFilePlayerMgr& manager) : manager_(manager) {
  AudioLog("AudioFilePlayerImpl: Create AudioFilePlayerImpl");
  volume_.SetEnabled(true);
  // Comes last because pulls may begin before this constructor returns; the initial Stopped state
  // turns them down.
  manager_.AddAudioFilePlayer(this);
}

AudioFilePlayerImpl::~AudioFilePlayerImpl() {
  // Comes first, so that no pull can reach the player while the rest is torn down.
  manager_.RemoveAudioFilePlayer(this);
  AudioLog("AudioFilePlayerImpl: Delete AudioFilePlayerImpl");
  Stop();
}

// The player must come from new, and the pointer is dead after this call.
void AudioFilePlayerImpl::Release() { delete this; }

bool AudioFilePlayerImpl::Open(const char* path) {
  const CCountedLockGuard guard(lock_);
  if (opened_) Stop();
  path_ = path != nullptr ? path : "";
  file_type_ = FileTypeOf(path_);
  opened_ = OpenDecoder(".");
  if (!opened_) return false;
  // For other rates equalizer_ is null, which every use of it checks.
  equalizer_.reset(HasEqualizer(sample_rate_hz_) ? CreateEqualizer() : nullptr);
  AudioLog("AudioFilePlayerImpl: Open Audio Codec %d", file_type_);
  return true;
}

bool AudioFilePlayerImpl::OpenDecoder(const char* log_ending) {
  std::unique_ptr<IAudioFileDecoder> decoder(CreateAudioFileDecoder(file_type_));
  if (!decoder) {
    AudioLog("AudioFilePlayerImpl: Create Audio File Decoder Failed%s", log_ending);
    return false;
  }
  if (!decoder->Open(path_.c_str()) || !IsPlayable(decoder->GetSampleRate(), decoder->GetChannels())) {
    AudioLog("AudioFilePlayerImpl: Open Audio File Decoder Failed%s", log_ending);
    return false;
  }
  // Also when Play opens the file again: it may have been rewritten.
  sample_rate_hz_ = decoder->GetSampleRate();
  channels_ = decoder->GetChannels();
  // The members change only after both checks have passed; a decoder that fails them is destroyed
  // on return.
  decoder_ = std::move(decoder);
  return true;
}

int AudioFilePlayerImpl::Seek(int position_ms) {
  int reached_ms = 0;
  if (const CCountedLockGuard guard(lock_); decoder_) {
    if (equalizer_ && position_ms != position_ms_) equalizer_->Reset();
    reached_ms = decoder_->Seek(position_ms);
    // The position restarts from where the decoder landed, which may differ from what was asked.
    // Without a decoder, as after Stop, nothing moves and the result is 0.
    SetPosition(reached_ms);
  }
  AudioLog("AudioFilePlayerImpl: Seek to %d ms, return %d", position_ms, reached_ms);
  return reached_ms;
}

// Origin and frame count change together, since ReadBlock computes the position from both.
void AudioFilePlayerImpl::SetPosition(int position_ms) {
  position_ms_ = position_ms;
  origin_ms_ = position_ms;
  played_frames_ = 0;
}

int AudioFilePlayerImpl::GetTotalPlayLengthMS() {
  const CCountedLockGuard guard(lock_);
  const int length_ms = decoder_ ? decoder_->GetTotalLengthMs() : 0;
  AudioLog("AudioFilePlayerImpl: GetTotalPlayLengthMS %d", length_ms);
  return length_ms;
}

void AudioFilePlayerImpl::Play() {
  const CCountedLockGuard guard(lock_);
  if (!opened_) {
    AudioLog("AudioFilePlayerImpl: have been not opened");
  } else if (state_ == kFilePlayerPlaying) {
    AudioLog("AudioFilePlayerImpl: have been playing");
  } else if (state_ == kFilePlayerPaused) {
    AudioLog("AudioFilePlayerImpl: call play when pause");
    Resume();
  } else if (decoder_ || OpenDecoder(" When Play")) {
    EnterState(kFilePlayerPlaying, "Call Play");
  }
}

void AudioFilePlayerImpl::Stop() {
  const CCountedLockGuard guard(lock_);
  SetPosition(0);
  if (equalizer_) equalizer_->Reset();
  EnterState(kFilePlayerStopped, "Call Stop");
  // opened_ and path_ stay, so the next Play can open the file again from its start.
  decoder_.reset();
}

void AudioFilePlayerImpl::Pause() {
  const CCountedLockGuard guard(lock_);
  if (IsPlaying()) EnterState(kFilePlayerPaused, "Call Pause");
}

void AudioFilePlayerImpl::Resume() {
  const CCountedLockGuard guard(lock_);
  // A stopped player stays stopped; only Play can start it.
  if (state_ == kFilePlayerPlaying || state_ == kFilePlayerPaused) EnterState(kFilePlayerResumed, "Call Resume");
}

bool AudioFilePlayerImpl::IsPlaying() const {
  const FilePlayerState state = state_;
  return state == kFilePlayerPlaying || state == kFilePlayerResumed;
}

void AudioFilePlayerImpl::EnterState(FilePlayerState state, const char* cause) {
  state_ = state;
  AudioLog("AudioFilePlayerImpl: %s, Player State = %d", cause, state);
}

bool AudioFilePlayerImpl::SetFeedBack(int mode) {
  // The new mode is stored before the manager is told, because the manager reads it back from its
  // players. This method must not hold lock_: a pull takes the manager's lock first and then ours,
  // and the opposite order could deadlock.
  if (feedback_mode_.exchange(mode) != mode) manager_.SetFeedBackToMicMode();
  AudioLog("AudioFilePlayerImpl: SetFeedBack %d", mode);
  return true;
}

void AudioFilePlayerImpl::SetVolume(int percent) {
  // A negative percentage is ignored and the old volume stays.
  if (percent >= 0) volume_.SetPercent(percent);
}

void AudioFilePlayerImpl::EnableEq(bool enable) {
  const CCountedLockGuard guard(lock_);
  if (!equalizer_ || equalizer_->IsEnabled() == enable) return;
  equalizer_->SetEnable(enable);
  if (!enable) equalizer_->Reset();
}

void AudioFilePlayerImpl::SetEqBand(int band, float gain_db) {
  const CCountedLockGuard guard(lock_);
  if (equalizer_) equalizer_->SetBandGain(band, gain_db);
}

bool AudioFilePlayerImpl::GetAudioData(int16_t* out, int byte_count, uint8_t bytes_per_frame, uint16_t out_rate_hz,
                                       uint16_t out_channels) {
  // Asked first without the lock, which a stopped player holds for as long as it takes to scan a whole file.
  if (!IsPlaying() || bytes_per_frame == 0) return false;
  {
    const CCountedLockGuard guard(lock_);
    // Asked again because a Stop may have come in between and dropped the decoder that ReadBlock
    // uses.
    if (!IsPlaying()) return false;
    if (ReadBlock()) {
      DeliverBlock(out, byte_count, bytes_per_frame, out_rate_hz, out_channels);
      return true;
    }
    // Unlike Stop, this keeps the decoder, so the client can still Seek before the next Play.
    EnterState(kFilePlayerStopped, "End of file");
  }
  // Called after the lock is released, so the listener may call back into the player. The pointer
  // is read once, so it cannot turn null between test and call.
  if (IAudioFilePlayerNotify* notify = notify_) notify->OnPlayEnd();
  return false;
}

/// Fills `decoded_` and moves the position on. False when less than a block is left.
bool AudioFilePlayerImpl::ReadBlock() {
  const int block_frames = sample_rate_hz_ / kBlocksPerSecond;
  const int block_bytes = block_frames * channels_ * kBitsPerSample / 8;
  // A last partial block is not played; it counts as the end of the file.
  if (decoder_->GetPCMData(decoded_.data(), block_bytes) < block_bytes) return false;
  played_frames_ += block_frames;
  // Computed from the running total so that rounding does not add up. At 22050 Hz a block is 220
  // frames, so 100 blocks from 0 give 22000 * 1000 / 22050 = 997 ms, where adding 10 ms a block
  // would give 1000.
  position_ms_ = vozerididozirar::Saturate32(origin_ms_ + played_frames_ * 1000 / sample_rate_hz_);
  return true;
}

void AudioFilePlayerImpl::DeliverBlock(int16_t* out, int byte_count, int bytes_per_frame, int out_rate_hz,
                                       int out_channels) {
  // Between equal formats this is a plain copy.
  const int bytes =
      converter_.Convert(decoded_.data(), converted_.data(), sample_rate_hz_, out_rate_hz, channels_, out_channels);
  // For 44100 Hz stereo, 1764 bytes at 4 bytes a frame make 441 frames.
  const int frames = bytes / bytes_per_frame;
  volume_.Apply(converted_.data(), frames, out_channels);
  if (equalizer_) equalizer_->Process(converted_.data(), frames, out_rate_hz, out_channels, kBitsPerSample);
  // The smaller size wins, so neither the caller's buffer is overrun nor stale samples beyond this
  // block are copied.
  std::memcpy(out, converted_.data(), std::min(bytes, byte_count));
}

}  // namespace varadid
