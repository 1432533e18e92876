#include "recording/aec_file_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "system/log.h"

namespace varadid {
namespace {

using vozerididozirar::ThreadWrapper;

constexpr uint32_t kFlushPeriodMs = 100;
constexpr uint32_t kCheckPeriodMs = 25;

constexpr int kMarkSamples = 160;
constexpr int kMaxMarkedDelayMs = 1000;
constexpr uint32_t kMarkHeightPerMs = 30;

constexpr int kDelayRangeMs = 500;
constexpr int kConfirmationSamples = 60 * kEchoPresenceRateHz;
constexpr int kMaxLoggedBytes = 60 * kEchoPresenceRateHz * sizeof(int16_t);
constexpr int kMinBlocksForCounts = 1000;

/// Null when the thread could not be started.
std::unique_ptr<ThreadWrapper> Launch(vozerididozirar::ThreadRunFunction run, CAecFileWriter* writer,
                                      const char* name) {
  auto thread = ThreadWrapper::NewThread(run, writer, vozerididozirar::kThreadPriorityNormal, name);
  if (thread && thread->StartThread()) return thread;
  AudioLog("CAecFileWriter: Start %s Failed.", name);
  return nullptr;
}

/// Gives `path` back, with no file there any more.
const char* Vacated(const char* path) {
  vozerididozirar::RemoveFile(path);
  return path;
}

}  // namespace

CAecFileWriter::CAecFileWriter(int sample_rate_hz, int channels, const char* far_path, const char* near_path,
                               const char* output_path, const char* mark_path, const char* text_path, int /*seconds*/)
    : far_(sample_rate_hz, 1, Vacated(far_path)),
      near_(sample_rate_hz, channels, Vacated(near_path)),
      output_(sample_rate_hz, channels, Vacated(output_path)),
      text_file_(vozerididozirar::OpenUtf8File(Vacated(text_path), "w")) {
  if (mark_path) mark_track_.emplace(sample_rate_hz, 1, mark_path);
  flush_thread_ = Launch(FlushThread, this, "CAecFileWriter.Thread");
}

CAecFileWriter::~CAecFileWriter() {
  EndEchoCheck();
  if (flush_thread_) flush_thread_->StopThread();
  FlushAll();
}

void CAecFileWriter::WriteFarEnd(const void* bytes, int length) {
  if (recording_) far_.track.Queue(bytes, length);
}

void CAecFileWriter::WriteNearEnd(const void* bytes, int length) {
  if (recording_) near_.track.Queue(bytes, length);
}

void CAecFileWriter::WriteOutput(const void* bytes, int length) {
  if (recording_) output_.track.Queue(bytes, length);
}

void CAecFileWriter::PushDelayMark(int delay_ms) {
  if (mark_track_) marks_.Append(&delay_ms, sizeof(delay_ms));
}

bool CAecFileWriter::FlushThread(void* self) {
  static_cast<CAecFileWriter*>(self)->FlushAll();
  return SleepAndContinue(kFlushPeriodMs);
}

void CAecFileWriter::FlushAll() {
  for (Signal* signal : {&far_, &near_, &output_}) signal->track.FlushQueue();
  FlushDelayMarks();
}

void CAecFileWriter::FlushDelayMarks() {
  if (!mark_track_) return;
  marks_.TakeAll(taken_marks_);
  std::array<int16_t, kMarkSamples> block{};
  for (size_t offset = 0; offset < taken_marks_.size(); offset += sizeof(int)) {
    int delay_ms = 0;
    std::memcpy(&delay_ms, &taken_marks_[offset], sizeof(delay_ms));
    block[0] = static_cast<int16_t>(static_cast<uint32_t>(std::min(delay_ms, kMaxMarkedDelayMs)) * kMarkHeightPerMs);
    mark_track_->Queue(block.data(), sizeof(block));
  }
  mark_track_->FlushQueue();
}

void CAecFileWriter::StartEchoCheck(int sample_rate_hz) {
  EndEchoCheck();
  if (sample_rate_hz != kEchoPresenceRateHz) return;
  checked_samples_ = 0;
  counts_ = {};
  far_check_list_.Clear();
  output_check_list_.Clear();

  detector_.reset(EchoPresence_Create(sample_rate_hz, kDelayRangeMs));
  if (!detector_ || !CreateEncoders()) return;
  for (Signal* signal : {&far_, &near_, &output_}) signal->track.DropHeader();
  check_thread_ = Launch(EchoCheckThread, this, "CAecFileWriter.Thread2");
  checking_ = check_thread_ != nullptr;
}

bool CAecFileWriter::CreateEncoders() {
  for (Signal* signal : {&near_, &far_, &output_}) {
    signal->encoder.reset(CreateAudioEncoder(kAudioCodecSpeech));
    if (!signal->encoder || !signal->encoder->Init()) return false;
  }
  frame_bytes_ = near_.encoder->GetFrameBytes();
  frame_.resize(frame_bytes_ / sizeof(int16_t));
  return true;
}

void CAecFileWriter::StopEchoCheck() {
  EndEchoCheck();
  if (counts_.confirmed) return;
  AudioLog("uploaddata m_echoFlagCheck 0");
  for (Signal* signal : {&far_, &near_, &output_}) signal->track.Discard();
}

void CAecFileWriter::EndEchoCheck() {
  checking_ = false;
  if (check_thread_) check_thread_->StopThread();
  check_thread_.reset();
  detector_.reset();
  for (Signal* signal : {&far_, &near_, &output_}) signal->encoder.reset();
}

void CAecFileWriter::UploadFarEnd(const void* bytes, int length) {
  AddToCheck(far_check_list_, bytes, length);
  Stage(far_, bytes, length);
}

void CAecFileWriter::UploadNearEnd(const void* bytes, int length) { Stage(near_, bytes, length); }

void CAecFileWriter::UploadOutput(const void* bytes, int length) {
  AddToCheck(output_check_list_, bytes, length);
  Stage(output_, bytes, length);
}

void CAecFileWriter::AddToCheck(PendingBytes& check_list, const void* bytes, int length) {
  const int whole_samples_bytes = length - length % 2;
  if (checking_ && checked_samples_ < kMaxCheckedSamples) check_list.Append(bytes, whole_samples_bytes);
}

void CAecFileWriter::Stage(Signal& signal, const void* bytes, int length) {
  if (checking_ && echo_seen_ && recording_) signal.staging.Append(bytes, length);
}

bool CAecFileWriter::EchoCheckThread(void* self) {
  static_cast<CAecFileWriter*>(self)->EchoCheckPass();
  return SleepAndContinue(kCheckPeriodMs);
}

void CAecFileWriter::EchoCheckPass() {
  EncodeStaged(far_);
  EncodeStaged(near_);
  if (checked_samples_ < kMaxCheckedSamples) CheckListedBlocks();
  encoded_output_bytes_ += EncodeStaged(output_);
  if (encoded_output_bytes_ > kMaxLoggedBytes) recording_ = false;
}

// Gives the bytes of PCM that it used. The last frame always waits for more to arrive.
int CAecFileWriter::EncodeStaged(Signal& signal) {
  if (!recording_) return 0;
  int used_bytes = 0;
  for (; signal.staging.Size() > static_cast<size_t>(frame_bytes_); used_bytes += frame_bytes_) {
    signal.staging.TakeFront(frame_.data(), frame_bytes_);
    signal.encoder->EncodeToString(frame_.data(), frame_bytes_, record_);
    const auto length = static_cast<uint16_t>(record_.size());
    record_.insert(0, reinterpret_cast<const char*>(&length), sizeof(length));
    signal.track.Queue(record_.data(), static_cast<int>(record_.size()));
    record_.clear();
  }
  return used_bytes;
}

void CAecFileWriter::CheckListedBlocks() {
  constexpr size_t kBlockBytes = kEchoPresenceBlockSamples * sizeof(int16_t);
  const size_t blocks = std::min(output_check_list_.Size(), far_check_list_.Size()) / kBlockBytes;
  if (blocks == 0) return;
  std::vector<int16_t> output(blocks * kEchoPresenceBlockSamples);
  std::vector<int16_t> far_end(output.size());
  output_check_list_.TakeFront(output.data(), blocks * kBlockBytes);
  far_check_list_.TakeFront(far_end.data(), blocks * kBlockBytes);
  for (size_t start = 0; start < output.size(); start += kEchoPresenceBlockSamples) {
    CheckBlock(&output[start], &far_end[start]);
  }
}

void CAecFileWriter::CheckBlock(const int16_t* output, const int16_t* far_end) {
  checked_samples_ += kEchoPresenceBlockSamples;
  EchoPresence_Feed(detector_.get(), output, far_end, kEchoPresenceBlockSamples);
  counts_.active_blocks += EchoPresence_FirstSignalActive(detector_.get());
  const bool has_echo = EchoPresence_HasEcho(detector_.get()) == 1;
  if (has_echo) {
    ++counts_.verdicts;
    echo_seen_ = true;
  }
  if (!echo_seen_) return;

  counts_.samples_since_echo += kEchoPresenceBlockSamples;
  if (has_echo && !counts_.confirmed && counts_.samples_since_echo > kConfirmationSamples) {
    counts_.confirmed = true;
    AudioLog("uploaddata m_echoFlagCheck %d", 1);
    WriteEchoCounts();
  }
}

void CAecFileWriter::WriteEchoCounts() {
  if (!text_file_ || counts_.active_blocks <= kMinBlocksForCounts) return;
  std::fprintf(text_file_.get(), "%d %d\n", counts_.active_blocks, counts_.verdicts);
  std::fflush(text_file_.get());
}

}  // namespace varadid
