#pragma once

#include <ravoaudio/audio_frame_player.h>
#include <ravoaudio/audio_render.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "codec/scoped_codec.h"
#include "core/streams/decoded_audio.h"
#include "core/streams/stream_host.h"
#include "core/streams/stream_thread.h"

namespace varadid {

/// The player, which is the source of a render of its own. Its thread pulls and decodes packets ahead of the playout
/// thread; the audio passes between them through a DecodedAudio.
class CAudioFramePlayer final : public IAudioFramePlayer, public IAudioRenderNotify {
 public:
  explicit CAudioFramePlayer(IStreamHost& host);
  ~CAudioFramePlayer() override;

  void Destroy() override;
  bool Start(IAudioFramePlayerNotify* source, uint32_t id, bool low_latency) override;
  void Stop() override;
  bool StartTrickPlay(double speed) override;
  bool StopTrickPlay() override;
  bool IsTrickPlaying() override;

  bool OnRenderAudioData(void* buffer, int bytes, int bytes_per_frame, int playout_delay_ms) override;
  void GetAudioFormat(int* sample_rate_hz, int* channels) override;
  bool OnVolumeVisNotify(int* /*level*/) override { return true; }

  /// Decodes until 50 ms are ready or the source has no more. Only on the player's thread.
  void FillAhead();

 private:
  void DecodeUntilStopped();
  void DecodeAhead(double ahead_ms);
  bool DecodeAudio();
  void CountPacketPull(const AudioFramePacket& packet, bool has_frame);
  bool MakeDecoder(uint8_t codec_type);
  void ConcealLossBefore(uint32_t index);
  void CountRenderPull(bool succeeded, int bytes, int bytes_per_frame);

  IStreamHost& host_;

  // Fixed while started.
  IAudioFramePlayerNotify* source_ = nullptr;
  std::unique_ptr<IAudioRender> render_;
  uint32_t id_ = 0;
  bool low_latency_ = false;

  // Shared.
  DecodedAudio audio_;
  std::atomic<double> speed_ = 1;
  std::atomic<int32_t> last_sender_ = 0;

  // The player thread's.
  ScopedDecoder decoder_;
  int codec_type_ = -1;
  // When a decoder of each type last could not be made; empty once one has been.
  std::array<std::optional<uint32_t>, 256> refused_codec_types_{};
  std::string frame_pcm_;
  uint32_t last_index_ = 0;
  bool catch_up_ = false;
  struct {
    uint64_t count = 0;
    uint32_t succeeded = 0;  // These two since the last log line.
    uint32_t failed = 0;
    uint32_t last_log_ms = 0;
  } packet_pulls_;

  // The playout thread's.
  struct {
    uint64_t count = 0;
    uint32_t succeeded = 0;  // Since the last log line.
    uint32_t success_run = 0;
    uint32_t failure_run = 0;
    int32_t failed_sender = 0;
  } render_pulls_;

  StreamThread thread_;
};

}  // namespace varadid
