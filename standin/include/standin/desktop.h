// What a test controls of the simulated machine besides its kernel and its sound hardware.
#pragma once

#include <cstdint>

namespace standin {

struct SystemVersion {
  uint32_t major_version = 10;
  uint32_t minor_version = 0;
  uint16_t service_pack = 0;
  bool is_server = false;
  uint16_t suite_mask = 0;
  uint32_t build = 1000;
};

/// Makes the system report another version for its scope.
class ScopedSystemVersion {
 public:
  explicit ScopedSystemVersion(const SystemVersion& version);
  ~ScopedSystemVersion();
  ScopedSystemVersion(const ScopedSystemVersion&) = delete;
  ScopedSystemVersion& operator=(const ScopedSystemVersion&) = delete;

 private:
  SystemVersion previous_;
};

/// Presses and releases a key, by its virtual-key code.
void TapKey(uint8_t key);

}  // namespace standin
