#include "device/audio_device_buffer.h"

#include <algorithm>

#include "system/log.h"

namespace vozerididozirar {

AudioDeviceBuffer::AudioDeviceBuffer()
    : input_file_(FileWrapper::NewFileWrapper()), output_file_(FileWrapper::NewFileWrapper()) {}

AudioDeviceBuffer::~AudioDeviceBuffer() {
  StopInputFileRecording();
  StopOutputFileRecording();
}

int32_t AudioDeviceBuffer::SetRecordingDataFormat(SampleDataFormat format, uint32_t channel_mask) {
  const CriticalSectionGuard guard(*buffer_lock_);
  recording_.data_format = format;
  recording_.channel_mask = channel_mask;
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordingSampleRate(uint32_t rate_hz) {
  const CriticalSectionGuard guard(*buffer_lock_);
  recording_.rate_hz = rate_hz;
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordingChannels(uint8_t channels) {
  const CriticalSectionGuard guard(*buffer_lock_);
  recording_.channels = channels;
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutDataFormat(SampleDataFormat format, uint32_t channel_mask) {
  const CriticalSectionGuard guard(*buffer_lock_);
  playout_.data_format = format;
  playout_.channel_mask = channel_mask;
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutSampleRate(uint32_t rate_hz) {
  const CriticalSectionGuard guard(*buffer_lock_);
  playout_.rate_hz = rate_hz;
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutChannels(uint8_t channels) {
  const CriticalSectionGuard guard(*buffer_lock_);
  playout_.channels = channels;
  return 0;
}

int32_t AudioDeviceBuffer::SetDefaultLoopbackSampleRate(uint32_t rate_hz) {
  const CriticalSectionGuard guard(*loopback_lock_);
  default_loopback_.SetSampleRate(rate_hz);
  return 0;
}

int32_t AudioDeviceBuffer::SetDefaultLoopbackChannels(uint8_t channels) {
  const CriticalSectionGuard guard(*loopback_lock_);
  default_loopback_.SetChannels(channels);
  return 0;
}

int32_t AudioDeviceBuffer::SetSelectedLoopbackSampleRate(uint32_t rate_hz) {
  const CriticalSectionGuard guard(*loopback_lock_);
  selected_loopback_.SetSampleRate(rate_hz);
  return 0;
}

int32_t AudioDeviceBuffer::SetSelectedLoopbackChannels(uint8_t channels) {
  const CriticalSectionGuard guard(*loopback_lock_);
  selected_loopback_.SetChannels(channels);
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordingChannel(ChannelSelection channel) {
  const CriticalSectionGuard guard(*buffer_lock_);
  if (recording_.channels == 1) return -1;
  recording_channel_ = channel;
  return 0;
}

int32_t AudioDeviceBuffer::RecordingChannel(ChannelSelection* channel) const {
  *channel = Locked(recording_channel_);
  return 0;
}

int32_t AudioDeviceBuffer::RegisterAudioCallback(AudioTransport* transport) {
  {
    const CriticalSectionGuard guard(*callback_lock_);
    transport_ = transport;
  }
  const CriticalSectionGuard wait_for_loopback(*loopback_lock_);
  return 0;
}

void AudioDeviceBuffer::ClearFormats() {
  SetRecordingSampleRate(0);
  SetPlayoutSampleRate(0);
  SetRecordingChannels(0);
  SetPlayoutChannels(0);
}

bool AudioDeviceBuffer::SetPlayBackModeOn(bool on) {
  tap_.SetOn(on);
  return true;
}

int32_t AudioDeviceBuffer::StoreRecordedBuffer(const void* data, uint32_t frames) {
  const CriticalSectionGuard guard(*buffer_lock_);
  recorded_ = {};
  const uint32_t frame_bytes = recording_.channels * BytesPerSample(recording_.data_format);
  if (frame_bytes == 0 || frames > kMaxBufferSizeBytes / std::max(frame_bytes, kStereo16FrameBytes)) return -1;
  if (frames == 0) return 0;

  record_adapter_.FromDevice(data, frames, recording_.channels, recording_.data_format, record_block_.data());
  recorded_ = {frames, 2};
  if (recording_channel_ != kSelectBothChannels) {
    const size_t side = recording_channel_ == kSelectRightChannel ? 1 : 0;
    for (size_t i = 0; i < frames; ++i) record_block_[i] = record_block_[2 * i + side];
    recorded_.channels = 1;
  }
  if (input_file_->IsOpen()) input_file_->Write(record_block_.data(), sizeof(int16_t) * frames * recorded_.channels);
  return 0;
}

void AudioDeviceBuffer::ReportDeviceDelays(int32_t playout_delay_ms, int32_t recording_delay_ms, int32_t clock_drift) {
  if (reports_since_warning_ < kReportsBetweenDelayWarnings) {
    ++reports_since_warning_;
  } else if (playout_delay_ms + recording_delay_ms > kHighDelayMs) {
    reports_since_warning_ = 0;
    RAVO_LOG(Warning) << "High audio device delay reported (render=" << playout_delay_ms
                      << " ms, capture=" << recording_delay_ms << " ms)";
  }
  playout_delay_ms_ = playout_delay_ms;
  recording_delay_ms_ = recording_delay_ms;
  clock_drift_ = clock_drift;
}

int32_t AudioDeviceBuffer::DeliverCapturedData() {
  const auto [frames, channels] = Locked(recorded_);
  const DeviceFormat format = Locked(recording_);
  if (frames == 0 || format.rate_hz == 0 || format.channels == 0) return -1;

  const CriticalSectionGuard guard(*callback_lock_);
  AudioTransport* transport = transport_;
  if (transport == nullptr) {
    trace_.Warning("failed to deliver recorded data (AudioTransport does not exist)");
    return 0;
  }
  const auto frame_bytes = static_cast<uint8_t>(channels * sizeof(int16_t));
  const auto total_delay_ms = static_cast<uint32_t>(recording_delay_ms_ + playout_delay_ms_);
  uint32_t new_mic_level = 0;
  const int32_t result =
      transport->Recording(record_block_.data(), frames, frame_bytes, channels, format.rate_hz, total_delay_ms,
                           clock_drift_, current_mic_level_, key_pressed_, new_mic_level);
  tap_.QueueCapturedBlock(record_block_.data(), frames, channels);
  if (result != -1) new_mic_level_ = new_mic_level;
  return 0;
}

int32_t AudioDeviceBuffer::RequestPlayoutSamples(uint32_t frames) {
  uint32_t rate_hz = 0;
  {
    const CriticalSectionGuard guard(*buffer_lock_);
    rate_hz = playout_.rate_hz;
    if (rate_hz == 0) return -1;
    playout_frames_ = frames;
    if (frames > kMaxBufferSizeBytes / kStereo16FrameBytes) return -1;
  }
  // Silenced afterwards, not before: the transport measures the previous block on entry.
  const uint32_t delivered = PullFromTransport(frames, rate_hz);
  const size_t filled = std::min(delivered, frames);
  std::fill_n(playout_block_.data() + 2 * filled, 2 * (frames - filled), int16_t{0});
  return static_cast<int32_t>(delivered);
}

uint32_t AudioDeviceBuffer::PullFromTransport(uint32_t frames, uint32_t rate_hz) {
  const CriticalSectionGuard guard(*callback_lock_);
  AudioTransport* transport = transport_;
  if (transport == nullptr) {
    trace_.Warning("failed to feed data to playout (AudioTransport does not exist)");
    return 0;
  }
  uint32_t delivered = 0;
  int64_t elapsed_time_ms = -1;
  int64_t ntp_time_ms = -1;
  if (transport->NeedMorePlayData(frames, kStereo16FrameBytes, 2, rate_hz, playout_block_.data(), delivered,
                                  &elapsed_time_ms, &ntp_time_ms) != 0) {
    trace_.Error("NeedMorePlayData() failed");
  }
  return delivered;
}

int32_t AudioDeviceBuffer::GetPlayoutData(void* device_buffer) {
  const CriticalSectionGuard guard(*buffer_lock_);
  const uint32_t bytes = playout_frames_ * kStereo16FrameBytes;
  if (playout_frames_ > kMaxBufferSizeBytes / 2 / kStereo16FrameBytes) {
    return trace_.AsUtility().Fail("_playSize %i exceeds kMaxBufferSizeBytes in AudioDeviceBuffer::GetPlayoutData",
                                   bytes);
  }
  tap_.MixIntoPlayout(playout_block_.data(), playout_frames_, 2);
  playout_adapter_.ToDevice(playout_block_.data(), playout_frames_, playout_.channels, playout_.channel_mask,
                            playout_.data_format, device_buffer);
  if (output_file_->IsOpen()) output_file_->Write(playout_block_.data(), bytes);
  return static_cast<int32_t>(playout_frames_);
}

int32_t AudioDeviceBuffer::DeliverSelectedLoopbackData(const void* data, uint32_t frames, uint32_t frame_bytes,
                                                       uint32_t /*channel_mask*/, bool is_float) {
  DeliverLoopback(selected_loopback_, &AudioTransport::SelectLoopback, data, frames, frame_bytes, is_float);
  return 0;
}

int32_t AudioDeviceBuffer::DeliverDefaultLoopbackData(const void* data, uint32_t frames, uint32_t frame_bytes,
                                                      uint32_t /*channel_mask*/, bool is_float) {
  DeliverLoopback(default_loopback_, &AudioTransport::Loopback, data, frames, frame_bytes, is_float);
  return 0;
}

void AudioDeviceBuffer::DeliverLoopback(LoopbackStream& stream, LoopbackSink sink, const void* data, uint32_t frames,
                                        uint32_t frame_bytes, bool is_float) {
  const CriticalSectionGuard guard(*loopback_lock_);
  stream.Queue(data, frames, frame_bytes, is_float ? kSampleFloat32 : kSampleInt16, trace_);
  for (auto block = stream.NextBlock(trace_); !block.empty(); block = stream.NextBlock(trace_)) {
    if (AudioTransport* transport = transport_) {
      (transport->*sink)(block.data(), static_cast<uint32_t>(block.size_bytes()), stream.rate_hz(), 2,
                         kStereoChannelMask, 0);
    }
  }
}

int32_t AudioDeviceBuffer::RestartFile(FileWrapper& file, const char* utf8_path) {
  const CriticalSectionGuard guard(*buffer_lock_);
  CloseFile(file);
  return file.OpenPath(utf8_path, /*read_only=*/false, /*looping=*/false, /*text=*/false);
}

int32_t AudioDeviceBuffer::CloseFile(FileWrapper& file) {
  const CriticalSectionGuard guard(*buffer_lock_);
  file.Flush();
  file.Close();
  return 0;
}

}  // namespace vozerididozirar
