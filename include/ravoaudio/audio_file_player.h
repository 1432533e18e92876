#pragma once

#include <cstdint>

namespace varadid {

/// Whether the captures hear a file player too, and what they hear beside it.
enum FilePlayerFeedback : int32_t {
  kFeedbackNone = 0,
  kFeedbackInsteadOfMic = 1,  ///< Replaces the microphone, provided that every player asks for that.
  kFeedbackWithMic = 2,       ///< Mixed with the microphone and the loopback.
};

/// Hears that a file player has stopped by itself.
class IAudioFilePlayerNotify {
 public:
  virtual ~IAudioFilePlayerNotify() = default;

  /// The file has ended, or cannot be read any further. Called on the playout thread: return quickly, and do not
  /// create or release a player or call SetFeedBack() from here. Seek(0) and Play() repeat the file.
  virtual void OnPlayEnd() = 0;
};

/// Plays an audio file into the playout mix. Made by IAudioEngine::CreateAudioFilePlayer(), and released before the
/// last engine is. Any thread may call.
class IAudioFilePlayer {
 public:
  virtual ~IAudioFilePlayer() = default;
  /// No OnPlayEnd() follows. Releasing the last player blocks for up to a second.
  virtual void Release() = 0;

  /// Stops, and opens the mono or stereo file at the UTF-8 `path`. Its extension, in either case, tells the type:
  /// ".wav" (16-bit PCM), ".mp3" or ".aac" (ADTS). Afterwards the equaliser is off and flat.
  virtual bool Open(const char* path) = 0;

  /// Returns the position reached, at most the file's length. Stop() closes the file: until the next Play() both of
  /// these give 0.
  virtual int Seek(int position_ms) = 0;
  virtual int GetTotalPlayLengthMS() = 0;

  /// Plays from the current position, in blocks of 10 ms; what is left of the file after the last one is not played.
  virtual void Play() = 0;
  /// Also goes back to the beginning.
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual int GetPlayPositionMs() = 0;

  /// Takes a FilePlayerFeedback. A change sets the engine's AudioSourceType from the modes of all players. Releasing a
  /// player does not, so go back to kFeedbackNone first. Returns true.
  virtual bool SetFeedBack(int mode) = 0;
  /// Null for none. A listener that has been set must outlive the player.
  virtual void SetNotify(IAudioFilePlayerNotify* notify) = 0;
  /// A linear gain; 100, the initial value, leaves the samples as they are. A negative one is ignored.
  virtual void SetVolume(int percent) = 0;

  /// Files of 11025, 22050, 44100 and 48000 Hz have an equaliser; for others these do nothing.
  virtual void EnableEq(bool enable) = 0;
  /// Bands 0 to 9 are the octaves from 31 Hz to 16 kHz; -1 is the pre-amplifier, which starts at +8 dB. Once a band
  /// is not at 0 dB, the rest of the spectrum drops by 1.2 dB.
  virtual void SetEqBand(int band, float gain_db) = 0;
};

}  // namespace varadid
