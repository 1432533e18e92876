#include <standin/desktop.h>
#include <windows.h>

#include <array>
#include <atomic>

namespace {

// Capture polls a hundred keys per block, so this stays clear of the kernel's lock.
constinit std::array<std::atomic<bool>, 256> tapped{};

}  // namespace

void standin::TapKey(uint8_t key) { tapped[key].store(true, std::memory_order_relaxed); }

SHORT GetAsyncKeyState(int key) {
  std::atomic<bool>& was_tapped = tapped[static_cast<uint8_t>(key)];
  return was_tapped.load(std::memory_order_relaxed) && was_tapped.exchange(false, std::memory_order_relaxed);
}
