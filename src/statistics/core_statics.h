#pragma once

#include <ravoaudio/pack.h>
#include <ravoaudio/statics.h>

#include <atomic>
#include <cstdint>
#include <map>

#include "statistics/elapse_statics.h"
#include "statistics/event_statics.h"
#include "statistics/global_statics_holder.h"
#include "statistics/report_handler.h"
#include "statistics/stream_statics_holder.h"
#include "system/critical_section.h"
#include "system/process_thread.h"

namespace varadid {

/// The engine's statistics. Every 100 ms it samples the counters that are due into each stream's history, and it
/// answers the client's requests.
///
/// Any thread may call. One lock is held through every pass, request and report, and nothing but the log is called
/// under it. Counters are written without it.
class CAudioCoreStatics : public vozerididozirar::Module {
 public:
  explicit CAudioCoreStatics(int32_t elapse_slots);

  int64_t TimeUntilNextProcess() override;
  int32_t Process() override;

  /// `stream_type` is an AudioStreamStaticsType. -1 when the id is taken.
  int32_t addAudioStreamStatics(uint64_t stream_id, int32_t stream_type);
  int32_t RemoveAudioStreamStatics(uint64_t stream_id);

  /// Null for an unknown id. Valid until the stream is removed, so a stream can keep it and stay clear of the lock.
  CStreamStaticsHolder* GetStreamStatics(uint64_t stream_id);
  CEngineGlobalStaticsHolder* GetEngineGlobalStaticsHolder() { return &global_; }
  CAudioEngineGlobalStatics* GetEngineGlobalStatics() { return &events_; }
  CAudioStreamStatics* GetAudioStreamStatics() { return &elapses_; }

  /// Not while an audio thread is looking for clipping.
  void ResetAllStatics();

  /// `key_list` holds a 32-bit key and an 8-bit reset flag per entry; each is answered with a 64-bit value in `pack`.
  /// `length` receives all that `pack` holds. -1 for an unknown stream or without a pack.
  int32_t RequestStreamStatics(const uint64_t& stream_id, const uint8_t* key_list, uint32_t key_list_length,
                               audioEnginePack::Pack* pack, int32_t* length);
  int32_t RequestGlobalStatics(const uint8_t* key_list, uint32_t key_list_length, audioEnginePack::Pack* pack,
                               int32_t* length);

  /// The report as a count and pairs of strings, judged against a packed AnchorAudioInfo if there is one.
  /// Negative for an unknown stream.
  int32_t RequestStaticsV2(const uint64_t& stream_id, audioEnginePack::Pack* pack, int32_t* length,
                           const uint8_t* anchor_info, uint32_t anchor_info_length);
  /// The report as JSON. `anchor_info` is only logged. -1 for an unknown stream or a request that is not the engine's.
  int32_t RequestStaticsV3(uint64_t stream_id, IAudioStaticsReq* request, const char* anchor_info,
                           int32_t anchor_info_length);

  /// Empties the stream's history into `report`. -1 for an unknown stream.
  /// `anchor_info` may be null; unless it continues what is held, its lists are exchanged with those.
  int32_t MakeReport(AnchorAudioInfo* anchor_info, const uint64_t& stream_id, StaticsReport& report);

 private:
  struct Stream {
    Stream(uint64_t id, int32_t type) : holder(id, type) {}

    CStreamStaticsHolder holder;
    CReportHandler handler;
  };
  struct ClassStep;

  Stream* FindStream(uint64_t stream_id);

  void SampleEngine(const ClassStep& step, uint32_t now_ms);
  void SampleStreams(const ClassStep& step, uint32_t now_ms);
  void SampleQualityLevel(uint32_t now_ms);

  void AnswerKeys(CStreamStaticsHolder* stream, audioEnginePack::Unpack keys, audioEnginePack::Pack& pack);
  int32_t MakeAnchoredReport(uint64_t stream_id, audioEnginePack::Unpack anchor_bytes, StaticsReport& report);

  void ReportUnexplainedSilence(AnchorAudioInfo* anchor_info, uint64_t stream_id, CReportHandler& handler,
                                StaticsReport& report);
  int32_t MergeAnchorInfo(uint64_t stream_id, AnchorAudioInfo* incoming, AnchorAudioInfo* held);
  static int32_t DropConsumedAnchorInfo(uint64_t stream_id, AnchorAudioInfo* held, uint32_t from, uint32_t to);

  CEngineGlobalStaticsHolder global_;
  CAudioStreamStatics elapses_;
  CAudioEngineGlobalStatics events_;
  std::atomic<uint32_t> last_process_ms_;

  CCountedLock lock_;
  std::map<uint64_t, Stream> streams_;
};

}  // namespace varadid
