#pragma once

#include <array>
#include <cstdint>

#include "processing/audio_buffer.h"
#include "signal/qmf_state.h"
#include "system/async_file_writer.h"

namespace vozerididozirar {

/// The points of the capture order that can be dumped, in the order in which their paths are given.
enum DumpPoint : int32_t { kDumpAfterHighPass, kDumpAfterEcho, kDumpAfterNoise, kDumpOutput, kDumpInput };
inline constexpr int kDumpPointCount = 5;

/// Raw PCM files of the capture at each DumpPoint. Used under the module's lock; the writers' own threads go to disk.
class StageDumpSet {
 public:
  /// A file that is still open from an earlier start goes on.
  void Start(const std::array<const char*, kDumpPointCount>& paths);
  /// Returns once all is written.
  void Stop();

  /// Does nothing unless that point's file is open. With `merge_bands` the chunk is taken from its two bands, through
  /// filters of the dump's own, so that the processed signal is not disturbed.
  void Write(DumpPoint point, const AudioBuffer& audio, bool merge_bands);

 private:
  static constexpr int kMaxChannels = 2;
  static constexpr int kMaxFrames = 2 * kSplitBandFrames;

  struct File {
    bool open = false;
    AsyncFileWriter writer;
    std::array<QmfState, kMaxChannels> mergers;
  };

  std::array<File, kDumpPointCount> files_;
};

}  // namespace vozerididozirar
