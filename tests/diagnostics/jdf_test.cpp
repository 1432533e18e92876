/*
 * Checks the dump files byte by byte: three labels of 100 bytes each, then any records of 12
 * bytes. Files are registered by name, filled in memory and written together by Jdf_WriteAll, or
 * at exit if that was not called. The folder, the registered files and the scratch values belong
 * to the process, not to an object, so each test sets its own folder before it adds files.
 */
#include "diagnostics/jdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "diagnostics/jdf_file.h"
#include "support/files.h"

namespace varadid {
namespace {

std::string Field(std::string label) {
  label.resize(100);
  return label;
}

TEST(Jdf, WritesLabelsAndRecordsIntoANewFolderAndForgetsThem) {
  const test::TempDir dir;
  // A label of exactly 100 characters fills its field and leaves no room for a terminating zero.
  const std::string longest(100, 'x');
  Jdf_SetFolder(dir.File("dumps").c_str());
  // An empty name must leave the folder as it was, since the files are looked for in "dumps"
  // below.
  Jdf_SetFolder("");
  Jdf_AddFile("plot.jdf", "one", longest.c_str(), "three");
  // Adding a name again keeps the labels it already has.
  Jdf_AddFile("plot.jdf", "the", "first", "stays");
  // One label of 101 characters blanks all three, yet the file is still written, as 300 zero
  // bytes.
  Jdf_AddFile("unlabelled.jdf", "one", (longest + "x").c_str(), "three");
  Jdf_AppendRecord(Jdf_FindFile("plot.jdf"), 1, 0.5f, 2);
  Jdf_AppendRecord(Jdf_FindFile("unknown.jdf"), 9, 9, 9);
  Jdf_AppendRecord(Jdf_FindFile("plot.jdf"), 3, -1.0f, 4);
  Jdf_WriteAll();

  // Each record is an integer, a float and an integer, low byte first; 0.5f ends in 3F. The length
  // is given because the text would otherwise end at its first zero byte.
  const std::string records("\1\0\0\0\0\0\0\x3F\2\0\0\0\3\0\0\0\0\0\x80\xBF\4\0\0\0", 24);
  EXPECT_EQ(test::ReadFile(dir.File("dumps/plot.jdf")), Field("one") + longest + Field("three") + records);
  EXPECT_EQ(test::ReadFile(dir.File("dumps/unlabelled.jdf")), std::string(300, 0));
  EXPECT_EQ(Jdf_FindFile("plot.jdf"), nullptr);
}

TEST(Jdf, ReportsAFileThatCannotBeWrittenAndGoesOn) {
  const test::TempDir dir;
  // The folder already ends in a separator, and the message expects just one before the name.
  Jdf_SetFolder((dir.path() + "\\").c_str());
  for (const char* name : {"absent/a.jdf", "b.jdf"}) Jdf_AddFile(name, "", "", "");
  testing::internal::CaptureStdout();
  Jdf_WriteAll();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't create file:" + dir.path() + "\\absent/a.jdf\n");
  EXPECT_EQ(test::ReadFile(dir.File("b.jdf")).size(), 300u);
  // On Linux this device opens but refuses what is written to it, so the failure comes from
  // writing, not from opening.
  EXPECT_EQ(JdfFile().WriteTo("/dev/full"), -1);
}

TEST(JdfDeathTest, WritesWhatIsLeftAtExit) {
  // The process that exits is a fork on Linux, but on Windows the test program run anew, which would make a TempDir of
  // its own. The current folder is one that both know.
  const std::filesystem::path dir = std::filesystem::current_path() / "jdf-at-exit";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  const auto add_and_exit = [&] {
    Jdf_SetFolder(dir.string().c_str());
    Jdf_AddFile("late.jdf", "a", "b", "c");
    // Nothing calls Jdf_WriteAll here, so the file can only come from what runs during exit.
    std::exit(0);
  };
  EXPECT_EXIT(add_and_exit(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(test::ReadFile((dir / "late.jdf").string()), Field("a") + Field("b") + Field("c"));
  std::filesystem::remove_all(dir);
}

TEST(Jdf, ConvertsToPolarForm) {
  using std::numbers::pi;
  // The last case lies almost at the origin: its magnitude is kept, but its angle counts as 0
  // where atan2 would give pi / 2.
  const struct {
    double re, im, magnitude, angle;
  } cases[] = {{0, -1, 1, -pi / 2}, {0, 0, 0, 0}, {-2, 0, 2, pi}, {3, 4, 5, std::atan2(4, 3)}, {0, 1e-7, 1e-7, 0}};
  for (const auto& c : cases) {
    double magnitude = -1;
    double angle = -1;
    Jdf_ToPolar(c.re, c.im, &magnitude, &angle);
    EXPECT_NEAR(magnitude, c.magnitude, 1e-12);
    EXPECT_NEAR(angle, c.angle, 1e-12);
    EXPECT_EQ(Jdf_PolarAngle(c.re, c.im), angle);
  }
}

// Six values of their own, each kept apart from the others.
TEST(Jdf, KeepsItsScratchValuesApart) {
  // All six are set before the first is read back, so two that shared storage would show the later
  // value.
  Jdf_SetFloat1(1.5f);
  Jdf_SetFloat2(-2.5f);
  Jdf_SetFloat3(3.25f);
  EXPECT_EQ(Jdf_SetInt1(7), 7);
  EXPECT_EQ(Jdf_SetInt2(-8), -8);
  EXPECT_EQ(Jdf_SetInt3(9), 9);
  EXPECT_EQ(Jdf_GetFloat1(), 1.5f);
  EXPECT_EQ(Jdf_GetFloat2(), -2.5f);
  EXPECT_EQ(Jdf_GetFloat3(), 3.25f);
  EXPECT_EQ(Jdf_GetInt1(), 7);
  EXPECT_EQ(Jdf_GetInt2(), -8);
  EXPECT_EQ(Jdf_GetInt3(), 9);
}

}  // namespace
}  // namespace varadid
