#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "device/audio_device_types.h"
#include "device/audio_transport.h"
#include "device/device_trace.h"
#include "device/loopback_stream.h"
#include "device/pcm_layout.h"
#include "device/play_back_mode_tap.h"
#include "system/critical_section.h"
#include "system/file_wrapper.h"

namespace vozerididozirar {

/// Stands between a device's threads and the AudioTransport: it converts the device's formats to and from 16-bit
/// stereo, and makes the transport calls.
///
/// A device announces a stream with its data format, rate and channels, in that order. Then, per block:
///   capture:  StoreRecordedBuffer, ReportDeviceDelays, SetKeyPressedStatus, DeliverCapturedData;
///   playout:  RequestPlayoutSamples, GetPlayoutData;
///   loopback: one of the two Deliver...LoopbackData, with packets of any size.
/// The transport may call back into the device, so a device does not hold its own lock across DeliverCapturedData,
/// RequestPlayoutSamples or a loopback delivery.
class AudioDeviceBuffer {
 public:
  AudioDeviceBuffer();
  virtual ~AudioDeviceBuffer();

  virtual int32_t SetRecordingDataFormat(SampleDataFormat format, uint32_t channel_mask);
  virtual int32_t SetPlayoutDataFormat(SampleDataFormat format, uint32_t channel_mask);
  virtual int32_t SetRecordingSampleRate(uint32_t rate_hz);
  virtual int32_t SetPlayoutSampleRate(uint32_t rate_hz);
  virtual int32_t SetDefaultLoopbackSampleRate(uint32_t rate_hz);
  virtual int32_t SetSelectedLoopbackSampleRate(uint32_t rate_hz);
  virtual int32_t SetRecordingChannels(uint8_t channels);
  virtual int32_t SetPlayoutChannels(uint8_t channels);
  virtual int32_t SetDefaultLoopbackChannels(uint8_t channels);
  virtual int32_t SetSelectedLoopbackChannels(uint8_t channels);

  /// -1 for a block that is too large or has no format; DeliverCapturedData then refuses too.
  virtual int32_t StoreRecordedBuffer(const void* data, uint32_t frames);
  virtual const int16_t* GetRecordBuffer() const { return record_block_.data(); }
  virtual void ReportDeviceDelays(int32_t playout_delay_ms, int32_t recording_delay_ms, int32_t clock_drift);
  virtual int32_t DeliverCapturedData();

  /// The frames that the transport delivered, or -1. The rest of the block is silence.
  virtual int32_t RequestPlayoutSamples(uint32_t frames);
  /// Writes the whole requested block in the device's format. Its frames, or -1.
  virtual int32_t GetPlayoutData(void* device_buffer);

  virtual int32_t DeliverSelectedLoopbackData(const void* data, uint32_t frames, uint32_t frame_bytes,
                                              uint32_t channel_mask, bool is_float);
  virtual int32_t DeliverDefaultLoopbackData(const void* data, uint32_t frames, uint32_t frame_bytes,
                                             uint32_t channel_mask, bool is_float);

  void SetId(int32_t id) { trace_ = DeviceTrace(id); }
  /// Waits for the calls to the previous transport that are under way.
  int32_t RegisterAudioCallback(AudioTransport* transport);
  /// Sets the rates and channels of capture and playout to 0, until a stream is announced.
  void ClearFormats();
  int32_t InitPlayout() { return 0; }
  int32_t InitRecording() { return 0; }

  uint32_t RecordingSampleRate() const { return Locked(recording_).rate_hz; }
  uint32_t PlayoutSampleRate() const { return Locked(playout_).rate_hz; }
  uint8_t RecordingChannels() const { return Locked(recording_).channels; }
  uint8_t PlayoutChannels() const { return Locked(playout_).channels; }
  /// Refused for a mono capture.
  int32_t SetRecordingChannel(ChannelSelection channel);
  int32_t RecordingChannel(ChannelSelection* channel) const;

  void SetCurrentMicLevel(uint32_t level) { current_mic_level_ = level; }
  /// What the transport asked for with the last block; 0 for no change.
  uint32_t GetNewMicLevel() const { return new_mic_level_; }
  void SetKeyPressedStatus(bool pressed) { key_pressed_ = pressed; }

  bool SetPlayBackModeOn(bool on);

  int32_t StartInputFileRecording(const char* utf8_path) { return RestartFile(*input_file_, utf8_path); }
  int32_t StartOutputFileRecording(const char* utf8_path) { return RestartFile(*output_file_, utf8_path); }
  int32_t StopInputFileRecording() { return CloseFile(*input_file_); }
  int32_t StopOutputFileRecording() { return CloseFile(*output_file_); }

 private:
  static constexpr uint32_t kMaxBufferSizeBytes = 61'440;
  static constexpr int32_t kHighDelayMs = 300;
  static constexpr int32_t kReportsBetweenDelayWarnings = 500;

  using Block = std::array<int16_t, kMaxBufferSizeBytes / sizeof(int16_t)>;
  using LoopbackSink = void (AudioTransport::*)(const int16_t*, uint32_t, uint32_t, uint32_t, int32_t, int32_t);

  struct DeviceFormat {
    SampleDataFormat data_format = kSampleInt16;
    uint32_t channel_mask = kStereoChannelMask;
    uint32_t rate_hz = 0;
    uint8_t channels = 0;
  };

  /// What `record_block_` holds; no frames when there is nothing to deliver.
  struct RecordedShape {
    uint32_t frames = 0;
    uint8_t channels = 0;
  };

  template <typename T>
  T Locked(const T& field) const {
    const CriticalSectionGuard guard(*buffer_lock_);
    return field;
  }

  uint32_t PullFromTransport(uint32_t frames, uint32_t rate_hz);
  void DeliverLoopback(LoopbackStream& stream, LoopbackSink sink, const void* data, uint32_t frames,
                       uint32_t frame_bytes, bool is_float);
  int32_t RestartFile(FileWrapper& file, const char* utf8_path);
  int32_t CloseFile(FileWrapper& file);

  DeviceTrace trace_;
  PlayBackModeTap tap_;

  // The transport is called under the first (capture, playout) or the second (loopback), and may ask the device
  // anything from there. So neither is taken inside the other, nor inside the buffer lock.
  const std::unique_ptr<CriticalSectionWrapper> callback_lock_ = CriticalSectionWrapper::NewCriticalSection();
  const std::unique_ptr<CriticalSectionWrapper> loopback_lock_ = CriticalSectionWrapper::NewCriticalSection();
  std::atomic<AudioTransport*> transport_ = nullptr;

  // Under `loopback_lock_`.
  LoopbackStream default_loopback_;
  LoopbackStream selected_loopback_;

  // Under `buffer_lock_`, which is never held across a call to the transport.
  const std::unique_ptr<CriticalSectionWrapper> buffer_lock_ = CriticalSectionWrapper::NewCriticalSection();
  DeviceFormat recording_;
  DeviceFormat playout_;
  ChannelSelection recording_channel_ = kSelectBothChannels;
  RecordedShape recorded_;
  uint32_t playout_frames_ = 0;
  StereoAdapter record_adapter_;
  StereoAdapter playout_adapter_;
  const std::unique_ptr<FileWrapper> input_file_;
  const std::unique_ptr<FileWrapper> output_file_;

  // The capture thread's own.
  Block record_block_{};
  int32_t playout_delay_ms_ = 0;
  int32_t recording_delay_ms_ = 0;
  int32_t clock_drift_ = 0;
  int32_t reports_since_warning_ = kReportsBetweenDelayWarnings;

  // The render thread's own.
  Block playout_block_{};

  std::atomic<uint32_t> current_mic_level_ = 0;
  std::atomic<uint32_t> new_mic_level_ = 0;
  std::atomic<bool> key_pressed_ = false;
};

}  // namespace vozerididozirar
