/*
 * Compares the in-place sort and the sort by key with std::sort for ten element types, then probes
 * NaNs and bad arguments. One helper generates arrays of several sizes and value ranges, and hands
 * each to another that runs both sorts on it.
 */
#include "system/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace vozerididozirar {
namespace {

template <typename T>
void ExpectSorts(SortElementType type, const std::vector<T>& input) {
  const auto count = static_cast<uint32_t>(input.size());
  std::vector<T> expected = input;
  std::sort(expected.begin(), expected.end());

  std::vector<T> values = input;
  ASSERT_EQ(SortValues(values.data(), count, type), 0);
  EXPECT_EQ(values, expected);

  // Each record starts as its own index, so after the sort records[i] tells which key belongs at
  // place i. The keys themselves must stay untouched, as they are looked up again below.
  std::vector<uint32_t> records(count);
  std::iota(records.begin(), records.end(), 0);
  const std::vector<uint32_t> unsorted_records = records;
  ASSERT_EQ(SortByKey(records.data(), input.data(), count, sizeof(uint32_t), type), 0);
  for (uint32_t i = 0; i < count; ++i) values[i] = input[records[i]];
  EXPECT_EQ(values, expected);
  // Sorted back, the records must be the plain indices again. With keys {5, 5}, records {0, 0}
  // would pass the comparison above although one was lost.
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, unsorted_records);
}

template <typename T>
void ExpectSortsAnyArray(SortElementType type) {
  // Seeding with the type makes every run repeat the same arrays.
  std::mt19937_64 random(type);
  for (size_t count : {3, 999, 1000, 20'000}) {
    // Few bits crowd the values into a bin or two, which makes the radix sort go deeper.
    for (int bits : {1, 9, 20, 64}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << ", " << count << " values of " << bits << " bits");
      std::vector<T> values(count);
      // The shift keeps the sign: 9 bits give values from -256 to 255 before the cast.
      for (T& value : values) value = static_cast<T>(static_cast<int64_t>(random()) >> (64 - bits));
      ExpectSorts(type, values);
      values[0] = std::numeric_limits<T>::max();
      // For floating-point types min() is the smallest positive normal value, so lowest() is
      // needed to get the most negative one.
      values[1] = std::numeric_limits<T>::lowest();
      ExpectSorts(type, values);
    }
  }
}

TEST(Sort, EqualsTheStandardSortForEveryType) {
  ExpectSortsAnyArray<int8_t>(kSortInt8);
  ExpectSortsAnyArray<uint8_t>(kSortUint8);
  ExpectSortsAnyArray<int16_t>(kSortInt16);
  ExpectSortsAnyArray<uint16_t>(kSortUint16);
  ExpectSortsAnyArray<int32_t>(kSortInt32);
  ExpectSortsAnyArray<uint32_t>(kSortUint32);
  ExpectSortsAnyArray<int64_t>(kSortInt64);
  ExpectSortsAnyArray<uint64_t>(kSortUint64);
  ExpectSortsAnyArray<float>(kSortFloat32);
  ExpectSortsAnyArray<double>(kSortFloat64);
}

TEST(Sort, PutsNansLast) {
  std::vector<float> values(100);
  // Even places hold 0, -2, down to -98 and odd ones NaN, fifty of each. NaN breaks the ordering
  // std::sort requires, so there is no comparison with it here.
  for (int i = 0; i < 100; ++i) values[i] = i % 2 ? NAN : static_cast<float>(-i);
  SortValues(values.data(), 100, kSortFloat32);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.begin() + 50));
  EXPECT_TRUE(std::all_of(values.begin() + 50, values.end(), [](float value) { return std::isnan(value); }));
}

TEST(Sort, RefusesBadArguments) {
  int32_t values[] = {2, 1};
  EXPECT_EQ(SortValues(nullptr, 2, kSortInt32), -1);
  EXPECT_EQ(SortValues(values, 2, SortElementType{12}), -1);
  EXPECT_EQ(SortByKey(values, nullptr, 2, 4, kSortInt32), -1);
  EXPECT_EQ(SortByKey(values, values, 2, 4, SortElementType{-1}), -1);
  // The product of count and size is 2^32, which wraps to 0 in 32 bits.
  EXPECT_EQ(SortByKey(values, values, 0x10000, 0x10000, kSortInt32), -1);
  EXPECT_EQ(values[0], 2);
}

}  // namespace
}  // namespace vozerididozirar
