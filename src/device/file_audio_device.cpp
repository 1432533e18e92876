#include "device/file_audio_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "device/audio_device_buffer.h"
#include "system/clock.h"

namespace vozerididozirar {
namespace {

constexpr int64_t kBlockMs = 10;

int64_t NowMs() { return Clock::SharedRealTimeClock()->NowNtpMs(); }

}  // namespace

bool FileAudioDevice::Stream::Start(ThreadRunFunction tick, FileAudioDevice* device, const char* thread_name) {
  running = true;
  last_block_ms.reset();
  thread = ThreadWrapper::NewThread(tick, device, kThreadPriorityTimeCritical, thread_name);
  if (thread && thread->StartThread()) return true;
  thread.reset();
  Stop();
  return false;
}

void FileAudioDevice::Stream::Stop() {
  running = false;
  if (thread) thread->StopThread();
  thread.reset();
  file->Flush();
  file->Close();
}

bool FileAudioDevice::Stream::Tick(const auto& work) {
  if (!running) return false;
  const int64_t now_ms = NowMs();
  if (!last_block_ms || now_ms - *last_block_ms >= kBlockMs) {
    work();
    last_block_ms = now_ms;
  }
  const int64_t spent_ms = std::max<int64_t>(NowMs() - now_ms, 0);
  if (spent_ms < kBlockMs) SleepMilliseconds(static_cast<uint32_t>(kBlockMs - spent_ms));
  return true;
}

FileAudioDevice::FileAudioDevice(int32_t /*id*/, const char* input_file_name, const char* output_file_name)
    : recording_(input_file_name), playout_(output_file_name) {}

int32_t FileAudioDevice::Terminate() {
  recording_.Stop();
  playout_.Stop();
  return 0;
}

void FileAudioDevice::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  buffer_ = buffer;
  buffer->ClearFormats();
}

int32_t FileAudioDevice::GetName(uint16_t index, char* name, char* id) {
  if (index != 0 || name == nullptr) return -1;
  std::strncpy(name, "dummy_device", kDeviceTextBytes);
  if (id != nullptr) std::strncpy(id, "dummy_device_unique_id", kDeviceTextBytes);
  return 0;
}

DeviceIdNameMap* FileAudioDevice::Filled(DeviceIdNameMap& map) {
  map.Insert(L"dummy_device_unique_id", L"dummy_device");
  return &map;
}

int32_t FileAudioDevice::GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) {
  *type = kFixedPlayoutBuffer;
  *size_ms = 0;
  return 0;
}

int32_t FileAudioDevice::InitPlayout() {
  if (AudioDeviceBuffer* buffer = buffer_) {
    buffer->SetPlayoutSampleRate(kRateHz);
    buffer->SetPlayoutChannels(kChannels);
  }
  return 0;
}

int32_t FileAudioDevice::InitRecording() {
  if (recording_.running) return -1;
  if (AudioDeviceBuffer* buffer = buffer_) {
    buffer->SetRecordingSampleRate(kRateHz);
    buffer->SetRecordingChannels(kChannels);
  }
  return 0;
}

int32_t FileAudioDevice::StartPlayout() {
  if (playout_.running) return 0;
  if (playout_.file->OpenPath(playout_.file_name.c_str(), /*read_only=*/false) == -1) {
    std::printf("Failed to open playout file %s!", playout_.file_name.c_str());
    return -1;
  }
  return playout_.Start(&PlayTick, this, "audio_module_play_thread") ? 0 : -1;
}

int32_t FileAudioDevice::StartRecording() {
  if (recording_.running) return 0;
  if (recording_.file->OpenPath(recording_.file_name.c_str(), /*read_only=*/true, /*looping=*/true) == -1) {
    std::printf("Failed to open audio input file %s!\n", recording_.file_name.c_str());
    return -1;
  }
  return recording_.Start(&RecordTick, this, "audio_module_capture_thread") ? 0 : -1;
}

int32_t FileAudioDevice::StopPlayout() {
  playout_.Stop();
  return 0;
}

int32_t FileAudioDevice::StopRecording() {
  recording_.Stop();
  return 0;
}

bool FileAudioDevice::PlayTick(void* self) {
  auto* device = static_cast<FileAudioDevice*>(self);
  return device->playout_.Tick([device] { device->PlayBlock(); });
}

bool FileAudioDevice::RecordTick(void* self) {
  auto* device = static_cast<FileAudioDevice*>(self);
  return device->recording_.Tick([device] { device->RecordBlock(); });
}

void FileAudioDevice::PlayBlock() {
  playout_.block.fill(0);
  if (AudioDeviceBuffer* buffer = buffer_) {
    buffer->RequestPlayoutSamples(kBlockFrames);
    buffer->GetPlayoutData(playout_.block.data());
  }
  if (playout_.file->Write(playout_.block.data(), sizeof(playout_.block))) playout_.file->Flush();
}

void FileAudioDevice::RecordBlock() {
  AudioDeviceBuffer* buffer = buffer_;
  if (buffer == nullptr) return;
  ReadLooped();
  if (buffer->StoreRecordedBuffer(recording_.block.data(), kBlockFrames) == 0) buffer->DeliverCapturedData();
}

// A broken frame at the end of the file is dropped: it would shift the bytes of every later round.
void FileAudioDevice::ReadLooped() {
  constexpr size_t kFrameBytes = kChannels * sizeof(int16_t);
  std::span<std::byte> rest = std::as_writable_bytes(std::span(recording_.block));
  for (bool at_start = false; !rest.empty(); at_start = true) {
    const int32_t read = recording_.file->Read(rest.data(), static_cast<int32_t>(rest.size()));
    const size_t usable = static_cast<size_t>(std::max(read, 0)) / kFrameBytes * kFrameBytes;
    if (usable == 0 && at_start) break;
    rest = rest.subspan(usable);
    if (!rest.empty()) recording_.file->Rewind();
  }
  std::ranges::fill(rest, std::byte{0});
}

}  // namespace vozerididozirar
