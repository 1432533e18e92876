#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "core/streams/stream_host.h"
#include "mixing/frame_mixer.h"
#include "mixing/volume_scaler.h"
#include "system/critical_section.h"

namespace varadid {

class CAudioRender;
struct CallTimes;

/// The started renders and their mix. Any thread may call; the lock is held through a whole pull and mix, the sources'
/// calls included.
class AudioRenderMgr {
 public:
  explicit AudioRenderMgr(IStreamHost& host);

  void AddAudioRender(CAudioRender* render);
  void RemoveAudioRender(CAudioRender* render);
  /// Takes no lock: it is asked during a push, and a pull may be waiting to push.
  bool IsEmpty() const { return !has_renders_; }

  /// Fills a 10 ms block with the mix, which is silent when no render has data.
  /// False, with the block untouched, when no render is started.
  bool GetAudio(int16_t* block, int samples_per_channel, uint8_t bytes_per_frame, uint8_t channels, int sample_rate_hz,
                int playout_delay_ms);

  /// The gain on the mix. These two take no lock.
  bool SetVolume(int percent);
  uint32_t GetVolume() const { return master_volume_.GetPercent(); }

  /// The highest rate among the sources; 0 when there are none.
  int GetMaxSampleRate();

  IStreamHost& host() const { return host_; }
  /// Also guards what a render shares with its pulls.
  CCountedLock& lock() { return lock_; }

 private:
  CallTimes PullAll(int playout_delay_ms);
  void MixInto(std::span<int16_t> block);
  void CountGap(bool mixed);

  IStreamHost& host_;
  CVolumeScaler master_volume_;
  std::atomic<bool> has_renders_ = false;  // Written under the lock.

  CCountedLock lock_;  // Guards the rest.
  std::map<uint64_t, CAudioRender*> renders_;
  std::unique_ptr<CAudioFrameMixer> mixer_;
  vozerididozirar::AudioFrame mix_;
  int32_t gap_blocks_ = 0;  // In a row without anything to mix, and not yet reported.
  bool had_long_gap_ = false;
};

}  // namespace varadid
