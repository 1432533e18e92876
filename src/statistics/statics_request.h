#pragma once

#include <ravoaudio/statics.h>

#include <cstdint>
#include <memory>

namespace varadid {

class CAudioStaticsReq final : public IAudioStaticsReq {
 public:
  const uint8_t* GetData(int32_t* length) override;
  void Destroy() override { delete this; }

  /// Replaces the buffer with one of `length` bytes and returns that, or -1 and no buffer when memory runs out.
  int32_t Resize(int32_t length);
  uint8_t* buffer() { return buffer_.get(); }

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t length_ = 0;
};

}  // namespace varadid
