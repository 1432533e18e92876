// These use no control of the stand-in, so they run under Wine as well.
#include "system/file.h"

#include <gtest/gtest.h>
#include <io.h>

#include <array>

#include "support/files.h"
#include "support/thread.h"
#include "system/async_file_writer.h"
#include "system/file_wrapper.h"
#include "system/text.h"

namespace vozerididozirar {
namespace {

TEST(Text, ConvertsBetweenWideAndUtf8) {
  // The text needs UTF-8 sequences of two, three and four bytes. Its last character lies beyond
  // U+FFFF and takes a surrogate pair in Windows' 16-bit wide strings.
  const std::wstring wide = L"Mikrofon \u00FC \u9EA6\u514B \U0001F3A4";
  const std::string utf8 = "Mikrofon \xC3\xBC \xE9\xBA\xA6\xE5\x85\x8B \xF0\x9F\x8E\xA4";
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(PathToWide(utf8), wide);
  EXPECT_EQ(WideToUtf8(L""), "");
  // The byte FF never occurs in UTF-8, so the plain conversion puts U+FFFD in its place. The path
  // conversion instead reads the malformed FC as the single-byte character U+00FC.
  EXPECT_EQ(Utf8ToWide("x\xFFy"), L"x\uFFFDy");
  EXPECT_EQ(PathToWide("x\xFCy"), L"x\u00FCy");
}

class Files : public ::testing::Test {
 protected:
  // Declared first, so that it is destroyed last, after the wrapper below has let go of its file
  // in the directory.
  const test::TempDir dir_;
  const std::string path_ = dir_.File("data.bin");
  const std::unique_ptr<FileWrapper> file_ = FileWrapper::NewFileWrapper();
  std::array<char, 100> buffer_{};
};

TEST_F(Files, ABlockThatWouldPassTheSizeLimitIsRefusedWhole) {
  EXPECT_EQ(file_->SetMaxSize(100), 0);
  // The second pass shows that the limit outlasts Close, while the count of written bytes starts
  // again at zero.
  for (int opening = 0; opening < 2; ++opening) {
    ASSERT_EQ(file_->OpenPath(path_.c_str(), false), 0);
    EXPECT_TRUE(file_->Write(buffer_.data(), 60));
    // 60 + 50 would pass 100, so none of the block is written. The 40 bytes that follow reach the
    // limit exactly and are accepted.
    EXPECT_FALSE(file_->Write(buffer_.data(), 50));
    EXPECT_EQ(test::ReadFile(path_).size(), 60u);
    EXPECT_TRUE(file_->Write(buffer_.data(), 40));
    // In 32 bits, 100 + 4294967295 wraps to 99, which would look as if it fitted.
    EXPECT_FALSE(file_->Write(buffer_.data(), UINT32_MAX));
    EXPECT_EQ(file_->Close(), 0);
    EXPECT_EQ(test::ReadFile(path_).size(), 100u);
  }
}

TEST_F(Files, AShortReadClosesTheFileUnlessItLoops) {
  test::WriteFile(path_, std::string(30, 'x'));
  for (bool looping : {false, true}) {
    ASSERT_EQ(file_->OpenPath(path_.c_str(), true, looping), 0);
    EXPECT_FALSE(file_->Write("y", 1));
    // Only 30 of the 100 bytes exist. A looping file hands them over and stays open to be rewound;
    // any other is closed by reaching its end.
    EXPECT_EQ(file_->Read(buffer_.data(), 100), 30);
    EXPECT_EQ(file_->IsOpen(), looping);
    EXPECT_EQ(file_->Rewind(), looping ? 0 : -1);
    EXPECT_EQ(file_->Read(buffer_.data(), 10), looping ? 10 : -1);
  }
}

TEST_F(Files, AFailedOpenLeavesTheOpenFileAsItWas) {
  ASSERT_EQ(file_->OpenPath(path_.c_str(), false), 0);
  // Neither a missing file nor a name of 1024 characters may cost the wrapper the file it holds:
  // the formatted write below still lands there.
  EXPECT_EQ(file_->OpenPath(dir_.File("missing").c_str(), true), -1);
  EXPECT_EQ(file_->OpenPath(std::string(1024, 'n').c_str(), true), -1);
  EXPECT_EQ(file_->WriteFormatted("%d!", 42), 3);
  EXPECT_EQ(file_->GetFileName(buffer_.data(), 0), -1);
  // The size includes the terminator, so 4 leaves room for three characters. A name cut short is
  // still a success, but a size of 0 is refused.
  EXPECT_EQ(file_->GetFileName(buffer_.data(), 4), 0);
  EXPECT_EQ(buffer_.data(), path_.substr(0, 3));
  file_->Close();
  EXPECT_EQ(file_->GetFileName(buffer_.data(), 4), -1);
  EXPECT_EQ(test::ReadFile(path_), "42!");
}

TEST_F(Files, EachOperationRefusesAMissingFileOrBuffer) {
  EXPECT_EQ(file_->Read(buffer_.data(), 1), -1);
  EXPECT_EQ(file_->Rewind(), -1);
  EXPECT_EQ(file_->Flush(), -1);
  EXPECT_EQ(file_->WriteFormatted("x"), -1);
  EXPECT_FALSE(file_->Write("x", 1));
  EXPECT_EQ(file_->GetFileName(buffer_.data(), 100), -1);
  EXPECT_EQ(file_->OpenPath(nullptr, false), -1);
  EXPECT_EQ(file_->OpenFromHandle(nullptr, true, false), -1);
  EXPECT_FALSE(file_->IsOpen());

  test::WriteFile(path_, "abc");
  ASSERT_EQ(file_->OpenPath(path_.c_str(), true), 0);
  EXPECT_EQ(file_->Read(nullptr, 1), -1);
  EXPECT_EQ(file_->Read(buffer_.data(), -1), -1);
  // Asking for nothing yields nothing, which must not be taken for the end of the file and close
  // it.
  EXPECT_EQ(file_->Read(buffer_.data(), 0), 0);
  EXPECT_TRUE(file_->IsOpen());
  EXPECT_EQ(file_->WriteFormatted("x"), -1);
  EXPECT_EQ(file_->Flush(), 0);
  EXPECT_EQ(file_->Read(buffer_.data(), 2), 2);
  EXPECT_EQ(file_->GetFileName(nullptr, 100), -1);
  EXPECT_EQ(file_->GetFileName(buffer_.data(), 100), 0);
  EXPECT_EQ(buffer_.data(), path_);

  // Opening for writing replaces the file that was open for reading and empties it, so nothing of
  // "abc" remains.
  ASSERT_EQ(file_->OpenPath(path_.c_str(), false), 0);
  EXPECT_FALSE(file_->Write(nullptr, 1));
  EXPECT_TRUE(file_->Write("", 0));
  EXPECT_EQ(file_->WriteFormatted(nullptr), -1);
  EXPECT_EQ(file_->WriteFormatted("%s", ""), 0);
  EXPECT_TRUE(file_->Write("de", 2));
  EXPECT_EQ(file_->Rewind(), 0);
  // Rewind moves the position but keeps the content: "f" overwrites the "d" of "de", which leaves
  // "fe".
  EXPECT_TRUE(file_->Write("f", 1));
  file_->Close();
  EXPECT_EQ(test::ReadFile(path_), "fe");
}

TEST_F(Files, ABorrowedStreamIsNeitherReplacedNorClosed) {
  const ScopedFile stream = OpenUtf8File(path_.c_str(), "wb");
  ASSERT_EQ(file_->OpenFromHandle(stream.get(), false, false), 0);
  // While a borrowed stream is held, both ways of opening are refused, whereas a file the wrapper
  // opened itself gives way to the next.
  EXPECT_EQ(file_->OpenFromHandle(stream.get(), true, false), -1);
  EXPECT_EQ(file_->OpenPath(path_.c_str(), false), -1);
  file_->Close();
  // The lender can still write, so Close has only dropped the wrapper's pointer.
  EXPECT_EQ(std::fputc('x', stream.get()), 'x');
}

TEST_F(Files, AnUnbufferedStreamHandsEachWriteToTheSystemAtOnce) {
  EXPECT_EQ(OpenUnbufferedFile(nullptr, "wb"), nullptr);
  EXPECT_EQ(OpenUnbufferedFile(dir_.File("missing/data.bin").c_str(), "wb"), nullptr);
  const ScopedFile file = OpenUnbufferedFile(path_.c_str(), "wb");
  ASSERT_TRUE(file);
  // The text ends no line, so that a stream buffered by lines would still hold it when the file is
  // read.
  ASSERT_EQ(std::fwrite("no line ends here", 1, 17, file.get()), 17u);
  EXPECT_EQ(test::ReadFile(path_), "no line ends here");  // Before any flush or close.
}

TEST_F(Files, ASystemHandleBecomesAStream) {
  EXPECT_EQ(FileFromOsHandleForWriting(INVALID_HANDLE_VALUE), nullptr);
  // The temporary stream closes at the end of this statement. The duplicated descriptor keeps the
  // file open beyond that.
  const int descriptor = _dup(_fileno(OpenUtf8File(path_.c_str(), "wb").get()));
  ScopedFile stream(FileFromOsHandleForWriting(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))));
  ASSERT_TRUE(stream);
  std::fputs("text", stream.get());
  // Closing the stream flushes its buffer, without which the text might not be in the file yet.
  stream.reset();
  EXPECT_EQ(test::ReadFile(path_), "text");
}

TEST_F(Files, TheAsynchronousWriterSkipsEmptyAndMissingBlocks) {
  AsyncFileWriter writer;
  EXPECT_FALSE(writer.Open(nullptr));
  EXPECT_FALSE(writer.IsOpen());
  ASSERT_TRUE(writer.Open(path_.c_str()));
  writer.Write(nullptr, 3);
  writer.Write("abc", 0);
  writer.Write("abc", -1);
  writer.Write("abc", 2);
  // The blocks are written by another thread, so the file is complete only once Stop has returned.
  writer.Stop();
  EXPECT_EQ(test::ReadFile(path_), "ab");
}

TEST_F(Files, AnImmediateStopLosesNoAsynchronousWrite) {
  AsyncFileWriter writer;
  // The second pass reopens a stopped writer on the same path, and must find the file emptied to
  // match a fresh `expected`.
  for (int opening = 0; opening < 2; ++opening) {
    // No file is open yet, so this string is dropped: `expected` does not contain it.
    writer.WriteString("before");
    ASSERT_TRUE(writer.Open(path_.c_str()));
    // Opening an open writer reports success but changes nothing; the blocks below still go to the
    // first path.
    EXPECT_TRUE(writer.Open(dir_.File("other").c_str()));
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
      const std::string block = std::to_string(i) + ' ';
      writer.Write(block.data(), static_cast<int32_t>(block.size()));
      expected += block;
    }
    {
      // Two stops race, and the file is read as soon as this thread's own returns. Even the call
      // that comes second must therefore wait until everything is written.
      const test::Thread rival([&] { writer.Stop(); });
      writer.Stop();
      EXPECT_EQ(test::ReadFile(path_), expected);
    }
    EXPECT_FALSE(writer.IsOpen());
  }
}

}  // namespace
}  // namespace vozerididozirar
