/*
 * Answers the engine's callbacks with random data and delays, and calls back into the engine from
 * inside them. EncodeFrames encodes a short tone for each codec, and PullAudioData then hands out
 * the frames of the peer's own codec in turn, some of them damaged. Callbacks that receive data
 * end in Read, which touches every byte. Callbacks may come on different threads, so the state
 * that a peer changes is atomic, and all chance comes from the shared dice.
 */
#include "fickle_peer.h"

#include <windows.h>

#include <cstring>
#include <functional>

namespace test {

using namespace varadid;

// Draws `flag` and `percent` up front, whichever operation wins, and further values only inside
// the operation that runs.
void UseASetting(IAudioEngine& engine, Dice& dice) {
  const bool flag = dice.Flag();
  const int32_t percent = dice.Percent();
  bool enabled = false, available = false;
  int32_t scale = 0;
  const std::function<void()> operations[] = {
      [&] { engine.EnableEchoCancellation(flag); },
      [&] { engine.EnableNoiseSuppression(flag); },
      [&] { engine.EnableAutoGainControl(flag); },
      [&] { engine.ResetEchoCancellation(); },
      [&] { engine.SetVoiceDetectionMode(dice.Mostly(2)); },
      [&] { engine.SetSpeakerVolume(percent); },
      [&] { engine.SetMicrophoneVolume(percent); },
      [&] { engine.SetVirtualSpeakerVolume(percent); },
      [&] { engine.SetVirtualMicVolume(percent); },
      [&] { engine.SetKalaokVolume(flag, percent); },
      [&] { engine.SetMicrophoneBoost(flag, dice.Flag(), percent); },
      [&] { engine.GetMicrophoneBoost(&enabled, flag ? &available : nullptr, &scale, dice.Flag()); },
      [&] { engine.SetLoudspeakerStatus(flag); },
      [&] { engine.SetInputMute(flag); },
      [&] { engine.SetOutputMute(flag); },
      [&] { engine.SetAudioSourceType(static_cast<AudioSourceType>(dice.Mostly(dice.Between(0, 7)))); },
      [&] { engine.SetCaptureOutputFormat(dice.RateHz(), dice.Channels()); },
      [&] { engine.SetLoopbackMixMode(flag); },
      [&] { engine.SetLowLatencyMode(flag); },
      [&] { engine.SetPlayBackModeOn(flag); },
      [&] { engine.SetBuildInMicLocation(percent), engine.RecoverAudioMode(); },
      [&] { engine.GetSpeakerVolume(), engine.GetSpeakerVolumeRange(), engine.GetInputVolume(); },
      [&] { engine.IsAECEnabled(), engine.IsAGCEnabled(), engine.IsDenoiseEnabled(), engine.IsPlayBackModeOn(); },
  };
  dice.Among(operations)();
}

FicklePeer::Frames FicklePeer::EncodeFrames() {
  Frames frames;
  for (const int codec : kCodecs) {
    const double seconds = codec == kAudioCodecOggOpus ? 2.2 : 0.3;  // It looks 2 s ahead.
    const CodecParameter format = GetCodecParameter(codec);
    // Every codec in kCodecs gets an entry, which PullAudioData relies on when it looks up its own
    // with at().
    frames[codec] = EncodeAll(*OpenEncoder(codec), Duplicate(Sine(440, format.sampleRate, seconds), format.channels));
  }
  return frames;
}

bool FicklePeer::OnRenderAudioData(void* buffer, int bytes, int, int) {
  Dawdle();
  // One byte value fills the whole buffer, so 127 makes each 16-bit sample 0x7F7F, or 32639.
  // Writing all of `bytes` shows a buffer that is shorter than the engine says.
  std::memset(buffer, dice_.Between(0, 255), bytes);
  return !dice_.OneIn(10);
}

void FicklePeer::GetAudioFormat(int* sample_rate_hz, int* channels) {
  if (!dice_.OneIn(100)) return;
  *sample_rate_hz = dice_.RateHz();
  *channels = dice_.Channels();
}

bool FicklePeer::PullAudioData(AudioFramePacket* packet, int, bool* catch_up, double, double) {
  Dawdle();
  if (dice_.OneIn(4)) return false;
  if (dice_.OneIn(20)) *catch_up = !*catch_up;

  const Packets& frames = frames_.at(codec_);
  // A step of 3 leaves a gap of two, as if frames had been lost: after index 4 comes 7. The modulo
  // below starts the frames over at the end, so a codec needs at least one.
  const uint32_t index = next_frame_.fetch_add(dice_.OneIn(20) ? 3 : 1, std::memory_order_relaxed);
  const std::string& frame = frames[index % frames.size()];
  packet->frameLength = frame.copy(reinterpret_cast<char*>(packet->payload), sizeof(packet->payload));
  packet->index = index + 1;
  packet->codecType = codec_;
  if (dice_.OneIn(20)) {
    packet->payload[dice_.Between(0, 15)] = dice_.Between(0, 255);
    packet->frameLength = dice_.Mostly(packet->frameLength);
    packet->index = dice_.Mostly(index);
    packet->codecType = dice_.Mostly(dice_.Among(kCodecs));
  }
  return true;
}

void FicklePeer::OnAudioDeviceRefreshed() {
  engine_.GetRecordingDeviceNames();
  engine_.ResetPlayoutDevice(dice_.OneIn(8) ? engine_.GetPlayoutDeviceNames().back().id : nullptr);
  UseASetting(engine_, dice_);
  Dawdle();
}

bool FicklePeer::Read(const void* data, size_t bytes) {
  Dawdle();
  const std::string copy = bytes > 0 ? std::string(static_cast<const char*>(data), bytes) : "";
  // The stored hash gives the copy a use, so the compiler keeps the reads.
  digest_.store(std::hash<std::string>()(copy), std::memory_order_relaxed);
  return true;
}

void FicklePeer::Dawdle() {
  if (dice_.OneIn(30)) Sleep(dice_.Of({0, 1, 1, 3, 3, 12, 40}));
  if (dice_.OneIn(100)) UseASetting(engine_, dice_);
}

}  // namespace test
