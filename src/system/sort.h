#pragma once

#include <cstdint>

namespace vozerididozirar {

enum SortElementType : int32_t {
  kSortInt8 = 0,
  kSortUint8 = 1,
  kSortInt16 = 2,
  kSortUint16 = 3,
  kSortInt32 = 4,
  kSortUint32 = 5,
  kSortInt64 = 6,
  kSortUint64 = 7,
  kSortFloat32 = 8,
  kSortFloat64 = 9,
};

/// Sorts ascending, in place; NaNs go last. -1 for null data or an unknown type, else 0.
int32_t SortValues(void* data, uint32_t count, SortElementType type);

/// Puts the records in the order of their keys, which stay as they are. Not stable.
/// -1 for a null pointer, an unknown type, 4 GB of records or more, or a lack of memory; else 0.
int32_t SortByKey(void* records, const void* keys, uint32_t count, uint32_t record_bytes, SortElementType key_type);

}  // namespace vozerididozirar
