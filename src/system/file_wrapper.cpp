#include "system/file_wrapper.h"

#include <cstring>
#include <string>

#include "system/file.h"
#include "system/make_or_null.h"
#include "system/rw_lock.h"

namespace vozerididozirar {
namespace {

class FileWrapperImpl final : public FileWrapper {
 public:
  int32_t Read(void* buffer, int32_t length) override {
    const ExclusiveGuard guard(*lock_);
    if (!stream_ || !buffer || length < 0) return -1;
    const auto count = static_cast<int32_t>(std::fread(buffer, 1, length, stream_));
    if (count < length && !looping_) Forget();
    return count;
  }

  bool Write(const void* bytes, uint32_t length) override {
    const ExclusiveGuard guard(*lock_);
    if (!bytes || read_only_ || !stream_) return false;
    if (length == 0) return true;
    if (max_bytes_ != 0 && bytes_written_ + length > max_bytes_) {
      std::fflush(stream_);
      return false;
    }
    const size_t count = std::fwrite(bytes, 1, length, stream_);
    bytes_written_ += count;
    if (count == 0) Forget();
    return count == length;
  }

  int32_t Rewind() override {
    const ExclusiveGuard guard(*lock_);
    if (!stream_ || (read_only_ && !looping_)) return -1;
    bytes_written_ = 0;
    return std::fseek(stream_, 0, SEEK_SET);
  }

  bool IsOpen() const override {
    const SharedGuard guard(*lock_);
    return stream_ != nullptr;
  }

  int32_t OpenPath(const char* utf8_name, bool read_only, bool looping, bool text) override {
    const ExclusiveGuard guard(*lock_);
    if (IsBorrowed() || !utf8_name || std::strlen(utf8_name) >= kMaxNameBytes) return -1;
    const char mode[] = {read_only ? 'r' : 'w', text ? 't' : 'b', '\0'};
    ScopedFile file = OpenUtf8File(utf8_name, mode);
    if (!file) return -1;
    name_ = utf8_name;
    Adopt(file.release(), true, read_only, looping);
    return 0;
  }

  int32_t OpenFromHandle(FILE* stream, bool manage_file, bool read_only, bool looping) override {
    const ExclusiveGuard guard(*lock_);
    if (!stream || IsBorrowed()) return -1;
    Adopt(stream, manage_file, read_only, looping);
    return 0;
  }

  int32_t Close() override {
    const ExclusiveGuard guard(*lock_);
    Forget();
    return 0;
  }

  int32_t SetMaxSize(uint32_t bytes) override {
    const ExclusiveGuard guard(*lock_);
    max_bytes_ = bytes;
    return 0;
  }

  int32_t Flush() override {
    const ExclusiveGuard guard(*lock_);
    return stream_ ? std::fflush(stream_) : -1;
  }

  int32_t GetFileName(char* buffer, uint32_t size) const override {
    const SharedGuard guard(*lock_);
    if (name_.empty() || !buffer || size == 0) return -1;
    buffer[name_.copy(buffer, size - 1)] = '\0';
    return 0;
  }

  RAVO_PRINTF(2, 3) int32_t WriteFormatted(const char* format, ...) override {
    const ExclusiveGuard guard(*lock_);
    if (!format || read_only_ || !stream_) return -1;
    va_list arguments;
    va_start(arguments, format);
    const int count = std::vfprintf(stream_, format, arguments);
    va_end(arguments);
    if (count >= 0) return count;
    Forget();
    return -1;
  }

 private:
  bool IsBorrowed() const { return stream_ && !managed_; }

  void Adopt(FILE* stream, bool manage_file, bool read_only, bool looping) {
    managed_.reset(manage_file ? stream : nullptr);
    stream_ = stream;
    read_only_ = read_only;
    looping_ = looping;
    bytes_written_ = 0;
  }

  void Forget() {
    managed_.reset();
    stream_ = nullptr;
    name_.clear();
  }

  const std::unique_ptr<RWLockWrapper> lock_ = RWLockWrapper::NewRWLock();
  FILE* stream_ = nullptr;
  ScopedFile managed_;  // The same stream, when it is ours to close.
  bool looping_ = false;
  bool read_only_ = false;
  uint32_t max_bytes_ = 0;
  uint64_t bytes_written_ = 0;
  std::string name_;
};

}  // namespace

std::unique_ptr<FileWrapper> FileWrapper::NewFileWrapper() { return MakeOrNull<FileWrapperImpl>(); }

}  // namespace vozerididozirar
