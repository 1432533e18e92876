#pragma once

#include <ravoaudio/destroy.h>

#include <cstdint>

namespace varadid {

/// The engine's counters. Those spelt `a_...` appear in reports under that very name.
///
/// A counter is a signed 32-bit value that starts at -1 (the three volume settings at 100), holds 0 after a read with
/// reset, and is handed out sign-extended to 64 bits. The engine's own periodic reports reset most of them too.
enum AudioStaticsKey : uint32_t {
  // One of each per stream.
  a_render_patchs = 0,  ///< Pulls that found no data.
  kRenderStartPatch = 1,
  a_render_patch_time_200 = 2,
  a_render_energy = 3,  ///< The peak of the pulled audio.
  a_render_mute = 6,
  a_render_stream_volume_setting = 7,
  a_render_silence_time = 8,  ///< In ms.
  a_cap_silence_time = 9,     ///< Gaps in the delivery, in ms.
  a_render_plc_time = 10,

  // Engine-wide.
  a_render_frames = 12,       ///< Playout callbacks.
  a_cap_frames = 13,          ///< Recording callbacks.
  a_cap_energy = 14,          ///< The peak of the captured audio.
  a_render_thread_lags = 15,  ///< Late playout callbacks.
  a_render_lag_times = 16,    ///< Their lateness in ms.
  a_render_mix_patch_time_200 = 17,
  a_render_lag_time_200 = 18,
  a_play_to_system_energy = 19,  ///< The peak of the played audio.
  kRenderSilentPeak = 20,
  kCaptureBlocks = 21,       ///< Late recording callbacks.
  kCaptureBlockTime = 22,    ///< Their lateness in ms.
  kCaptureEnergyRatio = 23,  ///< The captured peak as a percentage of kCaptureSilentPeak.
  kRenderEnergyRatio = 24,
  kClipEvents = 25,
  kRenderVadFlags = 26,
  kCaptureVadFlags = 27,    ///< Since the last engine-wide request: 0x01 voice was heard, 0x10 silence was.
  kCaptureSilentPeak = 28,  ///< The peak of the captured audio while nobody spoke.
  a_system_volume_setting = 29,
  a_record_virtual_volume_setting = 30,
  a_play_virtual_volume_setting = 31,
  a_system_interruptting = 32,
  a_engine_should_open_play = 33,
  a_engine_should_open_record = 34,
  a_record_vad_active_frame_cnt = 35,
  kCaptureEnergyMax = 36,
  kPlayToSystemEnergyMax = 37,
  a_render_stm_cnt = 38,
  a_cap_stm_cnt = 39,
  a_render_thread_jitter = 40,
  a_render_hardware_buf = 41,
  a_play_ai_quality_level = 42,
  a_d_lpb_engy = 43,    ///< The peak of the loopback audio.
  a_d_lpb_fm_cnt = 44,  ///< Loopback blocks.
};

/// Receives a stream's report from IAudioEngine::RequestStaticsV3, and may be used for any number of them.
/// Made by IAudioEngine::CreateAudioStaticsReq; one thread at a time.
class IAudioStaticsReq : public IDestroy {
 public:
  /// The last report: a JSON object of strings, *not* terminated by a zero. Valid until the next request or Destroy.
  virtual const uint8_t* GetData(int32_t* length) = 0;
  virtual void Destroy() = 0;
};

}  // namespace varadid
