#pragma once

#include <cstdio>
#include <memory>

namespace vozerididozirar {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

/// Owns a stream. Where the result of closing matters, call `fclose(file.release())`.
using ScopedFile = std::unique_ptr<FILE, FileCloser>;

/// fopen for a UTF-8 path; null on failure or for a null path.
/// A path that is not valid UTF-8 is taken to be in the system's code page.
ScopedFile OpenUtf8File(const char* path, const char* mode);

/// The same for a stream without a buffer, so that each fwrite tells how much the disk really took.
ScopedFile OpenUnbufferedFile(const char* path, const char* mode);

/// Paths as for OpenUtf8File. False on failure or for a null path.
bool RemoveFile(const char* path);
bool RenameFile(const char* path, const char* new_path);  ///< Replaces a file at `new_path`.
bool MakeFolder(const char* path);                        ///< One level only.

/// A text stream that writes to the system's file handle, and owns it from then on. Null on failure.
FILE* FileFromOsHandleForWriting(void* handle);

bool CloseOsHandle(void* handle);

}  // namespace vozerididozirar
