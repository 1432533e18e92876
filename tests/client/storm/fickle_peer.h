#pragma once

#include <map>

#include "dice.h"
#include "support/clients.h"

namespace test {

/// Calls one of the plain setters and getters, which are allowed from inside the engine's calls too.
void UseASetting(varadid::IAudioEngine& engine, Dice& dice);

/// Everything that the engine calls. It touches all the memory that it is given, is slow at times, calls back into the
/// engine, and supplies good and bad data. Deleted as early as the headers allow, so that a late call shows.
class FicklePeer final : public varadid::IAudioCaptureNotify,
                         public varadid::IAudioRenderNotify,
                         public varadid::IAudioFramePackerNotify,
                         public varadid::IAudioFramePlayerNotify,
                         public varadid::IAudioFilePlayerNotify,
                         public varadid::IAudioEngineNotify,
                         public varadid::IAudioInfoNotify,
                         public varadid::IPlaybackAudioRecordNotify {
 public:
  /// Encoded frames by codec type.
  using Frames = std::map<int, Packets>;
  static constexpr int kCodecs[] = {1, 2, 4, 35, 120, 121, 122, 255};
  static Frames EncodeFrames();

  FicklePeer(varadid::IAudioEngine& engine, Dice& dice, const Frames& frames)
      : engine_(engine), dice_(dice), frames_(frames), codec_(dice.Among(kCodecs)) {}

 private:
  using Samples = const int16_t*;

  bool OnRenderAudioData(void* buffer, int bytes, int, int) override;
  void GetAudioFormat(int* sample_rate_hz, int* channels) override;
  bool PullAudioData(varadid::AudioFramePacket* packet, int, bool* catch_up, double, double) override;
  void OnAudioDeviceRefreshed() override;

  bool OnCaptureAudioData(const void* pcm, int bytes, int, int) override { return Read(pcm, bytes); }
  bool OnVolumeVisNotify(int* level) override { return Read(level, sizeof(*level)); }
  void OnEncodedFrame(const void* data, int bytes, int, uint32_t, uint8_t) override { Read(data, bytes); }
  void OnMixedAudio(Samples data, int bytes, int, int) override { Read(data, bytes); }
  void OnPlayEnd() override { Dawdle(); }
  void OnRecordingDeviceState(int) override { OnAudioDeviceRefreshed(); }
  void OnPlayoutDeviceState(int) override { OnAudioDeviceRefreshed(); }
  void OnPhoneCallState(bool) override {}
  void OnEngineEvent6() override {}

  void OnRecordRawData(Samples data, uint32_t bytes, uint32_t, uint32_t, uint8_t) override { Read(data, bytes); }
  void OnRecordProcessedData(Samples data, uint32_t bytes, uint32_t, uint32_t, uint8_t) override { Read(data, bytes); }
  void OnFinalCaptureData(Samples data, uint32_t bytes, uint32_t, uint32_t, uint8_t) override { Read(data, bytes); }
  void OnSelectLoopbackRawData(Samples data, uint32_t n, uint32_t, uint32_t, uint8_t) override { Read(data, n); }
  void OnLoopbackRawData(Samples data, uint32_t bytes, uint32_t, uint32_t, uint8_t) override { Read(data, bytes); }
  void OnRecordOutputData(Samples data, uint32_t bytes, uint32_t, uint32_t, uint8_t) override { Read(data, bytes); }
  void OnSelectLoopbackData(Samples data, uint32_t bytes, uint32_t, uint32_t, uint8_t) override { Read(data, bytes); }
  void OnLoopbackData(Samples data, uint32_t bytes, uint32_t, uint32_t, uint8_t) override { Read(data, bytes); }
  void OnExternalSourceData(Samples data, uint32_t bytes, uint32_t, uint32_t, uint8_t) override { Read(data, bytes); }

  bool Read(const void* data, size_t bytes);
  void Dawdle();

  varadid::IAudioEngine& engine_;
  Dice& dice_;
  const Frames& frames_;
  const int codec_;
  std::atomic<uint32_t> next_frame_ = 0;
  std::atomic<size_t> digest_ = 0;
};

}  // namespace test
