/*
 * Drives the file wrapper and the asynchronous writer into failures: a stream that runs out of
 * room, a path whose directory is absent and a thread that cannot be created. The stream's
 * remaining room lives in a local int of each test, which must outlive the wrapper that writes to
 * it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "system/async_file_writer.h"
#include "system/file_wrapper.h"

namespace vozerididozirar {
namespace {

/// An unbuffered stream that takes `room` bytes, then no more.
FILE* SmallStream(int& room) {
  const auto write = [](void* cookie, const char*, size_t size) -> ssize_t {
    int& left = *static_cast<int*>(cookie);
    const int taken = std::min(left, static_cast<int>(size));
    left -= taken;
    return taken;
  };
  FILE* stream = fopencookie(&room, "w", {nullptr, write, nullptr, nullptr});
  // With a buffer the C library would hold the bytes back, and the shortage would not show in the
  // write that caused it.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

TEST(FileFaults, AShortWriteIsAFailure) {
  int room = 6;
  const auto file = FileWrapper::NewFileWrapper();
  ASSERT_EQ(file->OpenFromHandle(SmallStream(room), true, false), 0);
  EXPECT_TRUE(file->Write("1234", 4));
  // The first block leaves 6 - 4 = 2 bytes of room, so only half of this one is taken.
  EXPECT_FALSE(file->Write("5678", 4));
  EXPECT_FALSE(file->Write("9", 1));
  EXPECT_FALSE(file->IsOpen());
}

TEST(FileFaults, AFailedFormattedWriteClosesTheFile) {
  int room = 2;
  const auto file = FileWrapper::NewFileWrapper();
  ASSERT_EQ(file->OpenFromHandle(SmallStream(room), true, false), 0);
  EXPECT_EQ(file->WriteFormatted("%d", 12), 2);
  EXPECT_EQ(file->WriteFormatted("%d", 345), -1);
  EXPECT_FALSE(file->IsOpen());
}

TEST(FileFaults, TheAsynchronousWriterStaysClosedWithoutAFileOrAThread) {
  const test::TempDir dir;
  const test::LogCapture log;
  AsyncFileWriter writer;
  EXPECT_FALSE(writer.Open(dir.File("missing/dump").c_str()));
  EXPECT_TRUE(log.Contains("open file error, path: " + dir.File("missing/dump")));

  // The fault spends itself on one CreateThread: the last Open succeeds with it still in scope, so
  // a failed Open must leave nothing behind that blocks a retry.
  const standin::ScopedFault no_thread("CreateThread", ERROR_NOT_ENOUGH_MEMORY, 0, 1);
  EXPECT_FALSE(writer.Open(dir.File("dump").c_str()));
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_TRUE(writer.Open(dir.File("dump").c_str()));
  EXPECT_TRUE(writer.IsOpen());
}

}  // namespace
}  // namespace vozerididozirar
