#include "recording/mix_recorder.h"

#include <algorithm>
#include <utility>

#include "system/log.h"

namespace varadid {
namespace {

// A side is given this many blocks' time to deliver before the other is mixed with silence.
constexpr size_t kBacklogBlocks = 5;
constexpr uint32_t kIdleSleepMs = 10;
// After this long without a mix both streams have stopped, and what they left would not belong to what comes next.
constexpr int kMaxIdlePasses = 10;

}  // namespace

MixRecorder::MixRecorder(const char* name, std::optional<std::string> path, Sink sink)
    : name_(name), path_(std::move(path)), sink_(std::move(sink)) {}

MixRecorder::~MixRecorder() {
  if (!initialised_) return;
  stop_ = true;
  thread_->StopThread();
  while (LongerQueue() > 0) MixPair();
}

bool MixRecorder::Init() {
  if (initialised_) {
    AudioLog("%s::Init: have been initialized.", name_);
    return true;
  }
  if (path_) {
    file_ = vozerididozirar::OpenUnbufferedFile(path_->c_str(), "wb");
    if (!file_) return FailInit("Open File");
  }
  encoder_.reset(CreateAudioEncoder(kAudioCodecHeAac));
  if (!encoder_) return FailInit("Encoder Create");
  if (!encoder_->Init()) return FailInit("Encoder Init");

  const std::string thread_name = std::string(name_) + ".Thread";
  thread_ = vozerididozirar::ThreadWrapper::NewThread(Run, this, vozerididozirar::kThreadPriorityHighest,
                                                      thread_name.c_str());
  if (!thread_ || !thread_->StartThread()) return FailInit("Thread Start");
  initialised_ = true;
  return true;
}

bool MixRecorder::FailInit(const char* step) {
  file_.reset();
  encoder_.reset();
  AudioLog("%s::Init: %s Failed.", name_, step);
  return false;
}

bool MixRecorder::PushRecordingData(const void* data, int bytes, int sample_rate_hz, int channels) {
  return initialised_ && recording_.Push(data, bytes, sample_rate_hz, channels);
}

bool MixRecorder::PushPlayoutData(const void* data, int bytes, int sample_rate_hz, int channels) {
  return initialised_ && playout_.Push(data, bytes, sample_rate_hz, channels);
}

bool MixRecorder::Run(void* self) {
  static_cast<MixRecorder*>(self)->MixUntilStopped();
  return false;
}

void MixRecorder::MixUntilStopped() {
  int idle_passes = 0;
  while (!stop_) {
    if (LongerQueue() >= kBacklogBlocks) {
      MixPair();
      idle_passes = 0;
      continue;
    }
    SleepAndContinue(kIdleSleepMs);
    if (++idle_passes > kMaxIdlePasses) {
      idle_passes = 0;
      recording_.Clear();
      playout_.Clear();
    }
  }
  AudioLog("%s.Thread finish.", name_);
}

size_t MixRecorder::LongerQueue() const { return std::max(recording_.Size(), playout_.Size()); }

void MixRecorder::MixPair() {
  MixBlock mixed;
  MixBlock captured;
  playout_.Take(mixed);
  recording_.Take(captured);
  const AudioBlock sides[] = {{captured.data(), sizeof(captured)}, {mixed.data(), sizeof(mixed)}};
  mixer_.MixInto(sides, std::size(sides), mixed.data());
  sink_(*this, mixed);
}

void MixRecorder::EncodeMixeredData(const MixBlock& block) {
  if (!encoder_) return;
  pcm_.insert(pcm_.end(), block.begin(), block.end());
  const int frame_bytes = encoder_->GetFrameBytes();
  const int frame_samples = frame_bytes / static_cast<int>(sizeof(int16_t));
  if (std::ssize(pcm_) < frame_samples) return;

  encoded_.clear();
  encoder_->EncodeToString(pcm_.data(), frame_bytes, encoded_);
  pcm_.erase(pcm_.begin(), pcm_.begin() + frame_samples);
  if (file_ && !encoded_.empty() && std::fwrite(encoded_.data(), encoded_.size(), 1, file_.get()) != 1) {
    AudioLog("%s::EncodeMixeredData: Write Encoded Data Failed.", name_);
  }
}

}  // namespace varadid
