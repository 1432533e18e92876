/*
 * Checks the shared data log through its static calls: Acquire and Release count users, a table is
 * named by its file path, and columns are added before the first row ends. Cells fill the current
 * row, EndRow closes it, and the tests read the file after the last Release. Two further tests
 * make a system call fail and look for leftover objects.
 */
#include "system/data_log.h"

#include <gtest/gtest.h>
#include <standin/kernel.h>
#include <windows.h>

#include "support/files.h"

namespace vozerididozirar {
namespace {

// Appends its text as given, so the commas in the test strings become the separators in the file.
class TextValue : public DataLogValue {
 public:
  explicit TextValue(std::string text) : text_(std::move(text)) {}
  void AppendText(std::string& text) const override { text += text_; }

 private:
  const std::string text_;
};

int32_t AddText(const std::string& table, const char* column, const char* text) {
  return DataLog::AddCell(table, column, std::make_unique<TextValue>(text));
}

TEST(DataLog, TheLastUserLeavesEveryEndedRowInTheFile) {
  const standin::SimulatedTime time;
  const test::TempDir dir;
  const std::string table = dir.File(DataLog::TableName("Delay", 3));
  ASSERT_EQ(DataLog::Acquire(), 0);
  ASSERT_EQ(DataLog::Acquire(), 0);
  EXPECT_EQ(DataLog::AddTable(table), 0);
  EXPECT_EQ(DataLog::AddTable(table), -1);
  DataLog::AddColumn(table, "b", 1);
  DataLog::AddColumn(table, "a", 3);
  EXPECT_EQ(AddText(table, "a", "1,2,3,"), 0);
  EXPECT_EQ(AddText(table, "a", "4,5,6,"), -1);
  EXPECT_EQ(AddText(table, "c", "7,"), -1);
  DataLog::EndRow(table);
  Sleep(1);
  EXPECT_EQ(DataLog::AddColumn(table, "late", 1), -1);

  // One user remains, so the table goes on taking cells and rows until the second Release.
  DataLog::Release();
  AddText(table, "b", "8,");
  EXPECT_EQ(DataLog::EndRow(table), 0);
  AddText(table, "b", "not ended,");
  DataLog::Release();
  // Column a comes before b although b was added first, and a[3] is padded to three fields. A
  // missing cell is a single NaN, even for a, and the row without EndRow is absent.
  EXPECT_EQ(test::ReadFile(dir.File("delay_3.txt")), "a[3],,,b,\n1,2,3,NaN,\nNaN,8,\n");
  EXPECT_EQ(DataLog::EndRow(table), -1);
}

TEST(DataLog, RefusesMissingTablesAndValuesAndEverythingWithoutAUser) {
  const standin::SimulatedTime time;
  const test::TempDir dir;
  const std::string table = dir.File("table");
  EXPECT_EQ(DataLog::AddTable(table), -1);
  EXPECT_EQ(DataLog::AddColumn(table, "a", 1), -1);
  EXPECT_EQ(AddText(table, "a", "1,"), -1);
  EXPECT_EQ(DataLog::EndRow(table), -1);

  ASSERT_EQ(DataLog::Acquire(), 0);
  EXPECT_EQ(DataLog::AddColumn(table, "a", 1), -1);
  EXPECT_EQ(AddText(table, "a", "1,"), -1);
  EXPECT_EQ(DataLog::EndRow(table), -1);
  ASSERT_EQ(DataLog::AddTable(table), 0);
  EXPECT_EQ(DataLog::AddColumn(table, "a", 1), 0);
  EXPECT_EQ(DataLog::AddCell(table, "a", nullptr), -1);
  EXPECT_EQ(DataLog::AddTable(dir.File("missing/table")), -1);
  // The refused null left the cell free, so this one is still accepted.
  EXPECT_EQ(AddText(table, "a", "2,"), 0);
  EXPECT_EQ(DataLog::EndRow(table), 0);
  DataLog::Release();
  EXPECT_EQ(test::ReadFile(table + ".txt"), "a,\n2,\n");
}

TEST(DataLog, ReleaseEndsEvenWhenTheWriterWakesBeforeItIsToldToStop) {
  const standin::SimulatedTime time;
  ASSERT_EQ(DataLog::Acquire(), 0);
  // With this call failing, Release has to end without the stop request getting through.
  const standin::ScopedFault stop_request_lost("QueueUserAPC", ERROR_ACCESS_DENIED);
  DataLog::Release();
  EXPECT_TRUE(standin::LiveObjects().empty());
}

TEST(DataLog, AFailedAcquireLeavesNothingBehind) {
  const test::TempDir dir;
  const standin::ScopedFault no_thread("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(DataLog::Acquire(), -1);
  // The -1 shows that the failed Acquire counted no user.
  EXPECT_EQ(DataLog::AddTable(dir.File("table")), -1);
  EXPECT_TRUE(standin::LiveObjects().empty());
}

}  // namespace
}  // namespace vozerididozirar
