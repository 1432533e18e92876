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

/// A text stream that writes to the system's file handle, and owns it from then on. Null on failure.
FILE* FileFromOsHandleForWriting(void* handle);

bool CloseOsHandle(void* handle);

}  // namespace vozerididozirar
