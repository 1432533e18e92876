/*
 * Appends three four-byte pieces to a six-byte buffer and expects the first six bytes back,
 * splitting the second piece.
 */
#include "recording/pending_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace varadid {
namespace {

TEST(PendingBytes, KeepsTheOldestUpToItsMaximum) {
  PendingBytes pending(6);
  for (const char* piece : {"abcd", "efgh", "ijkl"}) pending.Append(piece, 4);
  std::string taken;
  pending.TakeAll(taken);
  EXPECT_EQ(taken, "abcdef");
}

}  // namespace
}  // namespace varadid
