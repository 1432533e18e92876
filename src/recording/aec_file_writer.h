#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/scoped_codec.h"
#include "recording/dump_track.h"
#include "recording/echo_presence.h"
#include "recording/pending_bytes.h"
#include "system/file.h"
#include "system/thread.h"

namespace varadid {

/// Records the signals around echo control: the far end (played), the near end (captured) and the output (processed).
/// It has two uses:
///
/// - **Debug recording.** The Write operations go to WAV files, which are finished when the writer is deleted.
/// - **Residual-echo log.** Between StartEchoCheck() and StopEchoCheck(), the Upload operations feed an echo detector.
///   From its first positive verdict on, 60 s of each signal are encoded as speech into headerless files: records of
///   a 16-bit little-endian length and that many bytes. The files are kept only if the echo is confirmed.
///
/// The audio threads feed it, which only appends to memory; threads of its own analyse, encode and write. One owning
/// thread constructs, starts, stops and deletes it, the last only once nobody feeds it. Lengths are in bytes.
class CAecFileWriter {
 public:
  /// `channels` is that of the near end and the output; the far end is mono. `mark_path` may be null.
  /// A file that cannot be made is left out. `seconds` has no effect.
  CAecFileWriter(int sample_rate_hz, int channels, const char* far_path, const char* near_path, const char* output_path,
                 const char* mark_path, const char* text_path, int seconds);
  ~CAecFileWriter();
  CAecFileWriter(const CAecFileWriter&) = delete;
  CAecFileWriter& operator=(const CAecFileWriter&) = delete;

  void WriteFarEnd(const void* bytes, int length);
  void WriteNearEnd(const void* bytes, int length);
  void WriteOutput(const void* bytes, int length);

  /// Adds a pulse to the mark track whose height shows the delay, up to 1000 ms.
  void PushDelayMark(int delay_ms);

  /// Events are not kept.
  void WriteEvent(const char* /*text*/) {}

  /// Ends a running check, keeping its files, and starts another if the rate is 16000 Hz.
  void StartEchoCheck(int sample_rate_hz);
  /// Deletes the files of the three signals unless echo was confirmed.
  void StopEchoCheck();

  /// Mono at 16000 Hz.
  void UploadFarEnd(const void* bytes, int length);
  void UploadNearEnd(const void* bytes, int length);
  void UploadOutput(const void* bytes, int length);

 private:
  static constexpr int kMaxCheckedSamples = 300 * kEchoPresenceRateHz;

  struct Signal {
    Signal(int sample_rate_hz, int channels, const char* path) : track(sample_rate_hz, channels, path) {}

    DumpTrack track;
    PendingBytes staging;  // PCM that waits for the encoder.
    ScopedEncoder encoder;
  };

  struct EchoCounts {
    int active_blocks = 0;
    int verdicts = 0;
    int samples_since_echo = 0;
    bool confirmed = false;
  };

  static bool FlushThread(void* self);
  void FlushAll();
  void FlushDelayMarks();

  void AddToCheck(PendingBytes& check_list, const void* bytes, int length);
  void Stage(Signal& signal, const void* bytes, int length);
  bool CreateEncoders();
  void EndEchoCheck();

  static bool EchoCheckThread(void* self);
  void EchoCheckPass();
  int EncodeStaged(Signal& signal);
  void CheckListedBlocks();
  void CheckBlock(const int16_t* output, const int16_t* far_end);
  void WriteEchoCounts();

  Signal far_;
  Signal near_;
  Signal output_;
  std::optional<DumpTrack> mark_track_;
  PendingBytes marks_;
  std::string taken_marks_;
  std::atomic<bool> recording_ = true;  // Until the log has its 60 s.
  std::unique_ptr<vozerididozirar::ThreadWrapper> flush_thread_;

  // A list waits for the other to catch up; more than will ever be checked is of no use.
  PendingBytes far_check_list_{kMaxCheckedSamples * sizeof(int16_t)};
  PendingBytes output_check_list_{kMaxCheckedSamples * sizeof(int16_t)};
  std::atomic<bool> checking_ = false;
  std::atomic<bool> echo_seen_ = false;
  std::atomic<int> checked_samples_ = 0;
  std::unique_ptr<vozerididozirar::ThreadWrapper> check_thread_;

  // The check thread's own while it runs, like the encoders.
  ScopedEchoPresence detector_;
  EchoCounts counts_;
  int frame_bytes_ = 0;
  int encoded_output_bytes_ = 0;
  std::vector<int16_t> frame_;
  std::string record_;
  vozerididozirar::ScopedFile text_file_;
};

}  // namespace varadid
