#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>

/// The binary form of the statistics requests: little-endian integers, with no header and no padding.
/// Every object belongs to one thread at a time. A failure sets the object's error flag, and nothing throws.
///
///     PackBuffer keys, values;
///     Pack request(keys), answer(values);
///     request.pushUint32(a_cap_frames).pushUint8(/*reset=*/0);
///     engine->RequestGlobalStatics(keys.data(), keys.length(), &answer, &length);
///     uint64_t frames = Unpack(values.data(), length).popUint64();
namespace varadid::audioEnginePack {

/// Growing storage. It lives on the process heap, so the engine can grow what the client frees.
class PackBuffer {
 public:
  static constexpr uint32_t kPageBytes = 4096;
  static constexpr uint32_t kMaxPages = 65536;

  PackBuffer() = default;
  PackBuffer(const PackBuffer&) = delete;
  PackBuffer& operator=(const PackBuffer&) = delete;
  ~PackBuffer() { Adopt(nullptr, 0); }

  const uint8_t* data() const { return data_; }
  uint32_t length() const { return length_; }
  uint32_t pages() const { return pages_; }

  /// Makes room for `bytes` more. On failure nothing changes.
  bool reserve(uint32_t bytes) {
    const uint64_t pages = (uint64_t{length_} + bytes + kPageBytes - 1) / kPageBytes;
    if (pages <= pages_) return true;
    if (pages > kMaxPages) return false;
    void* block = HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(pages) * kPageBytes);
    if (!block) return false;
    if (data_) std::memcpy(block, data_, length_);
    Adopt(static_cast<uint8_t*>(block), static_cast<uint32_t>(pages));
    return true;
  }

  bool append(const void* bytes, uint32_t count) {
    if (!reserve(count)) return false;
    if (count > 0) std::memcpy(data_ + length_, bytes, count);
    length_ += count;
    return true;
  }

  /// For whoever hunts memory in a debugger. A DLL and its client each count what they did themselves.
  static inline std::atomic<uint32_t> pages_in_use{0};
  static inline std::atomic<uint32_t> peak_pages_in_use{0};

 private:
  void Adopt(uint8_t* block, uint32_t pages) {
    if (data_) HeapFree(GetProcessHeap(), 0, data_);
    const uint32_t in_use = pages_in_use += pages - pages_;
    if (pages > pages_ && in_use > peak_pages_in_use) peak_pages_in_use = in_use;
    data_ = block;
    pages_ = pages;
  }

  uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
  uint32_t pages_ = 0;
};

/// Appends values to a buffer, which must outlive it. A value that finds no room is left out.
class Pack {
 public:
  explicit Pack(PackBuffer& buffer) : buffer_(buffer), start_(buffer.length()) {}

  /// The bytes appended since this packer was made.
  uint32_t size() const { return buffer_.length() - start_; }
  bool failed() const { return failed_; }

  Pack& pushUint8(uint8_t value) { return pushBytes(&value, sizeof value); }
  Pack& pushUint16(uint16_t value) { return pushBytes(&value, sizeof value); }
  Pack& pushUint32(uint32_t value) { return pushBytes(&value, sizeof value); }
  Pack& pushUint64(uint64_t value) { return pushBytes(&value, sizeof value); }

  Pack& pushBytes(const void* bytes, uint32_t count) {
    if (!buffer_.append(bytes, count)) failed_ = true;
    return *this;
  }

  /// A 16-bit length and the bytes. A text too long for that is an error, and is written as an empty one.
  Pack& pushString(const char* text, uint32_t length) {
    if (length > UINT16_MAX) {
      failed_ = true;
      length = 0;
    }
    return pushUint16(static_cast<uint16_t>(length)).pushBytes(text, length);
  }

 private:
  PackBuffer& buffer_;
  const uint32_t start_;
  bool failed_ = false;
};

/// Reads values from bytes that it does not own. A value that is not wholly there reads as 0 and consumes nothing.
class Unpack {
 public:
  Unpack(const uint8_t* bytes, uint32_t count) : position_(bytes), left_(bytes ? count : 0) {}
  virtual ~Unpack() { left_ = 0; }

  uint32_t left() const { return left_; }
  bool failed() const { return failed_; }

  uint8_t popUint8() { return pop<uint8_t>(); }
  uint32_t popUint32() { return pop<uint32_t>(); }
  uint64_t popUint64() { return pop<uint64_t>(); }

 private:
  template <typename Value>
  Value pop() {
    Value value = 0;
    if (left_ < sizeof value) {
      failed_ = true;
      return value;
    }
    std::memcpy(&value, position_, sizeof value);
    position_ += sizeof value;
    left_ -= sizeof value;
    return value;
  }

  const uint8_t* position_;
  uint32_t left_;
  bool failed_ = false;
};

/// A record that can be packed.
class Marshallable {
 public:
  virtual void marshal(Pack& pack) const = 0;
  virtual void unmarshal(Unpack& unpack) = 0;
  virtual ~Marshallable() = default;
  virtual std::ostream& trace(std::ostream& out) const { return out << "trace Marshallable [ not immplement ]"; }
};

}  // namespace varadid::audioEnginePack
