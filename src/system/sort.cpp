#include "system/sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace vozerididozirar {
namespace {

constexpr size_t kLeastRadixCount = 1000;
constexpr int kMostBinBits = 10;  // Keeps the bins in the cache.

template <typename Key>
struct KeyedIndex {
  Key key;
  uint32_t index;
};

template <typename Key>
Key KeyOf(Key value) {
  return value;
}

template <typename Key>
Key KeyOf(KeyedIndex<Key> pair) {
  return pair.key;
}

struct ByKey {
  template <typename Element>
  bool operator()(Element a, Element b) const {
    // NaNs need a place of their own: without a strict order std::sort may run off the array.
    if constexpr (std::is_floating_point_v<decltype(KeyOf(a))>) {
      if (std::isnan(KeyOf(b))) return !std::isnan(KeyOf(a));
    }
    return KeyOf(a) < KeyOf(b);
  }
};

int SignificantBits(uint64_t value) { return static_cast<int>(std::bit_width(value)); }

// How many low bits of the keys a pass leaves to the next, aiming at about four elements per bin.
int BinShift(int range_bits, int count_bits) {
  if (range_bits <= count_bits && range_bits < kMostBinBits) return 0;
  return std::max({0, range_bits - count_bits + 2, range_bits - kMostBinBits});
}

// A bin with fewer elements than this is finished faster by comparison.
size_t SmallBinLimit(int shift, int count_bits) {
  const int bits_per_pass = std::clamp(count_bits - 2, 1, kMostBinBits);
  return size_t{1} << std::clamp(2 * shift / bits_per_pass, 7, 31);
}

// Sorts by the most significant digit first, in place.
template <typename Element>
class RadixSorter {
 public:
  void Sort(std::span<Element> elements) {
    const auto [least, greatest] = std::minmax_element(elements.begin(), elements.end(), ByKey());
    const auto minimum = int64_t{KeyOf(*least)};
    const auto maximum = int64_t{KeyOf(*greatest)};
    if (minimum == maximum) return;

    const int count_bits = SignificantBits(elements.size());
    const int shift = BinShift(SignificantBits(maximum - minimum), count_bits);
    const auto bin_of = [=](int64_t key) { return static_cast<size_t>((key >> shift) - (minimum >> shift)); };
    const size_t first_bin = bin_ends_.size();
    bin_ends_.resize(first_bin + bin_of(maximum) + 1);
    Distribute(elements, std::span(bin_ends_).subspan(first_bin), bin_of);
    if (shift > 0) SortBins(elements, first_bin, SmallBinLimit(shift, count_bits));
    bin_ends_.resize(first_bin);
  }

 private:
  template <typename BinOf>
  void Distribute(std::span<Element> elements, std::span<size_t> ends, BinOf bin_of) {
    for (const Element& element : elements) ++ends[bin_of(KeyOf(element))];
    next_free_.clear();
    for (size_t total = 0; size_t & end : ends) {
      next_free_.push_back(total);
      end = total += end;
    }
    // Every swap puts one element into its bin for good.
    for (size_t bin = 0; bin < ends.size(); ++bin) {
      while (next_free_[bin] < ends[bin]) {
        Element& element = elements[next_free_[bin]];
        std::swap(element, elements[next_free_[bin_of(KeyOf(element))]++]);
      }
    }
  }

  void SortBins(std::span<Element> elements, size_t first_bin, size_t small_bin_limit) {
    for (size_t bin = first_bin, start = 0; bin < bin_ends_.size(); start = bin_ends_[bin++]) {
      const auto content = elements.subspan(start, bin_ends_[bin] - start);
      if (content.size() < small_bin_limit) {
        std::sort(content.begin(), content.end(), ByKey());
      } else {
        Sort(content);
      }
    }
  }

  std::vector<size_t> bin_ends_;  // A stack: the bins of each pass under way.
  std::vector<size_t> next_free_;
};

template <typename Element>
void Sort(std::span<Element> elements) {
  using Key = decltype(KeyOf(elements.front()));
  if constexpr (std::is_integral_v<Key> && sizeof(Key) <= sizeof(int32_t)) {
    if (elements.size() >= kLeastRadixCount) return RadixSorter<Element>().Sort(elements);
  }
  std::sort(elements.begin(), elements.end(), ByKey());
}

template <typename Key>
bool SortRecords(std::byte* records, const Key* keys, size_t count, size_t record_bytes) {
  const std::unique_ptr<KeyedIndex<Key>[]> order(new (std::nothrow) KeyedIndex<Key>[count]);
  const std::unique_ptr<std::byte[]> sorted(new (std::nothrow) std::byte[count * record_bytes]);
  if (!order || !sorted) return false;
  for (uint32_t i = 0; i < count; ++i) order[i] = {keys[i], i};
  Sort(std::span(order.get(), count));
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(sorted.get() + i * record_bytes, records + order[i].index * record_bytes, record_bytes);
  }
  std::memcpy(records, sorted.get(), count * record_bytes);
  return true;
}

// Calls `operation` with a value of the type, and returns its result; false for an unknown type.
template <typename Operation>
bool WithType(SortElementType type, Operation operation) {
  switch (type) {
    case kSortInt8:
      return operation(int8_t{});
    case kSortUint8:
      return operation(uint8_t{});
    case kSortInt16:
      return operation(int16_t{});
    case kSortUint16:
      return operation(uint16_t{});
    case kSortInt32:
      return operation(int32_t{});
    case kSortUint32:
      return operation(uint32_t{});
    case kSortInt64:
      return operation(int64_t{});
    case kSortUint64:
      return operation(uint64_t{});
    case kSortFloat32:
      return operation(float{});
    case kSortFloat64:
      return operation(double{});
  }
  return false;
}

}  // namespace

int32_t SortValues(void* data, uint32_t count, SortElementType type) {
  const auto sort = [=]<typename Value>(Value) {
    Sort(std::span(static_cast<Value*>(data), count));
    return true;
  };
  return data && WithType(type, sort) ? 0 : -1;
}

int32_t SortByKey(void* records, const void* keys, uint32_t count, uint32_t record_bytes, SortElementType key_type) {
  if (!records || !keys || uint64_t{count} * record_bytes > UINT32_MAX) return -1;
  const auto sort = [=]<typename Key>(Key) {
    return SortRecords(static_cast<std::byte*>(records), static_cast<const Key*>(keys), count, record_bytes);
  };
  return WithType(key_type, sort) ? 0 : -1;
}

}  // namespace vozerididozirar
