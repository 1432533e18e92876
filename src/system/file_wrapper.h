#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "system/log.h"

namespace vozerididozirar {

class InStream {
 public:
  /// The bytes read, or -1.
  virtual int32_t Read(void* buffer, int32_t length) = 0;
  virtual int32_t Rewind() { return -1; }
  virtual ~InStream() = default;
};

class OutStream {
 public:
  /// True when the whole block was written.
  virtual bool Write(const void* bytes, uint32_t length) = 0;
  virtual int32_t Rewind() { return -1; }
  virtual ~OutStream() = default;
};

/// A file that several threads may use, with an optional size limit. Results are 0 or -1 unless noted.
/// A short read closes a file that is not looping, and a write that gets nothing out closes any file.
class FileWrapper : public InStream, public OutStream {
 public:
  /// Room for the longest name and its terminator.
  static constexpr uint32_t kMaxNameBytes = 1024;

  static std::unique_ptr<FileWrapper> NewFileWrapper();

  /// Refused for a read-only file that is not looping.
  int32_t Rewind() override = 0;

  virtual bool IsOpen() const = 0;
  /// Replaces the open file; on failure nothing changes.
  virtual int32_t OpenPath(const char* utf8_name, bool read_only, bool looping = false, bool text = false) = 0;
  /// Adopts `stream`, and closes it in the end if `manage_file`. Neither open replaces a stream that is not managed.
  virtual int32_t OpenFromHandle(FILE* stream, bool manage_file, bool read_only, bool looping = false) = 0;
  virtual int32_t Close() = 0;
  /// Write refuses a block that would take the file past `bytes`; 0 means no limit.
  virtual int32_t SetMaxSize(uint32_t bytes) = 0;
  virtual int32_t Flush() = 0;
  /// Copies as much of the name as fits, and a terminator.
  virtual int32_t GetFileName(char* buffer, uint32_t size) const = 0;
  /// The characters written, or -1.
  virtual int32_t WriteFormatted(const char* format, ...) RAVO_PRINTF(2, 3) = 0;
};

}  // namespace vozerididozirar
