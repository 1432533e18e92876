#include "recording/wav_dump_file.h"

#include <algorithm>

#include "system/log.h"

namespace varadid {

using vozerididozirar::kRiffSizeWithoutData;
using vozerididozirar::OpenUnbufferedFile;
using vozerididozirar::RemoveFile;

WavDumpFile::WavDumpFile(uint32_t sample_rate_hz, int channels, uint32_t bits_per_sample, const char* path)
    : file_(OpenUnbufferedFile(path, "wb+")),
      header_(
          vozerididozirar::MakeWavHeader(channels, sample_rate_hz, vozerididozirar::kWavFormatPcm, bits_per_sample, 0)),
      path_(path ? path : ""),
      first_limit_bytes_(uint64_t{sample_rate_hz} * header_.channels * 60),
      second_limit_bytes_(2 * first_limit_bytes_) {
  header_.riff.size = sizeof(header_);
  if (!file_ || WriteHeader(file_.get())) return;
  // The disk may have room again later, and samples must not land where the header belongs.
  std::fseek(file_.get(), sizeof(header_), SEEK_SET);
}

WavDumpFile::~WavDumpFile() {
  if (!file_ || header_final_) return;
  header_.data.size = byte_count_;
  header_.riff.size = byte_count_ + kRiffSizeWithoutData;
  if (std::fseek(file_.get(), 0, SEEK_SET) == 0) WriteHeader(file_.get());
}

bool WavDumpFile::Write(const void* data, int bytes) {
  if (!file_ || !data || bytes < 0) return false;
  constexpr uint32_t kMaxDataBytes = UINT32_MAX - kRiffSizeWithoutData;
  const uint32_t whole_frames_bytes = kMaxDataBytes - kMaxDataBytes % std::max<uint32_t>(header_.block_align, 1);
  const uint32_t fitting = std::min<uint32_t>(bytes, whole_frames_bytes - byte_count_);
  const auto written = static_cast<uint32_t>(std::fwrite(data, 1, fitting, file_.get()));
  byte_count_ += written;
  return written == static_cast<uint32_t>(bytes);
}

void WavDumpFile::Rewind() {
  if (!file_) return;
  std::fseek(file_.get(), 0, SEEK_SET);
  header_final_ = true;
}

void WavDumpFile::Discard() {
  if (!file_) return;
  file_.reset();
  RemoveFile(path_.c_str());
}

bool WavDumpFile::ApplySizeLimit() {
  if (!file_) return true;
  if (restarted_) return byte_count_ <= second_limit_bytes_;
  if (byte_count_ <= first_limit_bytes_) return true;
  AudioLog("AudioCore::startlogrecorder: start");
  restarted_ = RestartAfterHeader();
  if (restarted_) byte_count_ = 0;
  return restarted_;
}

bool WavDumpFile::WriteHeader(FILE* file) const { return std::fwrite(&header_, sizeof(header_), 1, file) == 1; }

// The old file stays in use unless its successor is complete and in place.
bool WavDumpFile::RestartAfterHeader() {
  const std::string successor_path = path_ + "t";
  vozerididozirar::ScopedFile successor = OpenUnbufferedFile(successor_path.c_str(), "wb+");
  if (!successor) return false;
  const bool complete = WriteHeader(successor.get());

  // Windows renames no file that is open.
  successor.reset();
  file_.reset();
  const bool replaced = complete && vozerididozirar::RenameFile(successor_path.c_str(), path_.c_str());
  if (!replaced) RemoveFile(successor_path.c_str());
  file_ = OpenUnbufferedFile(path_.c_str(), "rb+");
  return file_ && std::fseek(file_.get(), 0, SEEK_END) == 0 && replaced;
}

}  // namespace varadid
