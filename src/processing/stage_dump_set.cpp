#include "processing/stage_dump_set.h"

#include "signal/sample_conversion.h"

namespace vozerididozirar {

void StageDumpSet::Start(const std::array<const char*, kDumpPointCount>& paths) {
  for (int point = 0; point < kDumpPointCount; ++point) {
    File& file = files_[point];
    file.writer.Open(paths[point]);
    file.open = file.writer.IsOpen();
  }
}

void StageDumpSet::Stop() {
  for (File& file : files_) {
    file.open = false;
    file.writer.Stop();
  }
}

void StageDumpSet::Write(DumpPoint point, const AudioBuffer& audio, bool merge_bands) {
  File& file = files_[point];
  if (!file.open) return;

  int16_t merged[kMaxChannels][kMaxFrames];
  const int16_t* const merged_channels[] = {merged[0], merged[1]};
  for (int channel = 0; merge_bands && channel < audio.channel_count(); ++channel) {
    const int16_t* const* bands = audio.Int16BandsOfChannelReadOnly(channel);
    file.mergers[channel].Join(bands[0], bands[1], audio.frames_per_band(), merged[channel]);
  }

  int16_t interleaved[kMaxChannels * kMaxFrames];
  Interleave(merge_bands ? merged_channels : audio.Int16ChannelsReadOnly(), audio.frames_per_channel(),
             audio.channel_count(), interleaved);
  const int samples = audio.frames_per_channel() * audio.channel_count();
  file.writer.Write(interleaved, static_cast<int32_t>(samples * sizeof(int16_t)));
}

}  // namespace vozerididozirar
