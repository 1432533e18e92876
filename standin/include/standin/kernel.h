// What a test controls and observes of the stand-in's kernel services.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

/// Puts every tick count, timer, sleep and wait on simulated time for its scope. `Sleep` is how a test lets time pass.
///
/// The constructing thread and all threads made by CreateThread then take turns: one runs until it blocks in a Windows
/// call, the others follow in the order in which they became ready, and when all are blocked the clock jumps to the
/// next deadline. So a run repeats exactly, however loaded the machine, and ThreadSanitizer still sees its races. None
/// of these threads may wait by other means (a std::mutex, a loop without Sleep). When all are blocked for good, the
/// process aborts with a deadlock report.
class SimulatedTime {
 public:
  /// The clock only moves forward: to the next moment at which GetTickCount reads `start_tick_ms`, or else to a round
  /// ten seconds.
  explicit SimulatedTime(std::optional<uint32_t> start_tick_ms = std::nullopt);
  ~SimulatedTime();
  SimulatedTime(const SimulatedTime&) = delete;
  SimulatedTime& operator=(const SimulatedTime&) = delete;

  int64_t ElapsedMs() const;

 private:
  int64_t start_ns_;
};

/// Sets the date for its scope: the system time reads `ns_since_1970` now and runs on with the clock from there.
class ScopedDate {
 public:
  explicit ScopedDate(int64_t ns_since_1970);
  ~ScopedDate();
  ScopedDate(const ScopedDate&) = delete;
  ScopedDate& operator=(const ScopedDate&) = delete;

 private:
  int64_t earlier_boot_ns_;
};

/// Makes a call fail for its scope. `call` is a function ("CreateThread") or a method ("IAudioClient::Start"); `code`
/// is its result or, where it has no such result, the last error. The first `after_calls` calls pass, the next `times`
/// fail.
class ScopedFault {
 public:
  static constexpr int kAlways = std::numeric_limits<int>::max();

  ScopedFault(std::string call, int32_t code, int after_calls = 0, int times = kAlways);
  ~ScopedFault();
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;

  /// How many calls have met the fault.
  int Hits() const;

 private:
  int id_;
};

/// Makes a call hang, after `after_calls` have passed, until Release or the end of the scope; then it goes on as usual.
class ScopedBlock {
 public:
  explicit ScopedBlock(std::string call, int after_calls = 0);
  ~ScopedBlock();
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;

  /// False when no thread has run into the block within the time.
  bool WaitUntilReached(uint32_t timeout_ms) const;
  void Release() const;

 private:
  int id_;
};

/// How many objects of each kind are alive: "event", "thread", "waitable timer" (open handles), "multimedia timer",
/// "timer period", "heap block", and the kinds of the sound system. Kinds with none are left out.
std::map<std::string, int> LiveObjects();
int LiveObjects(std::string_view kind);

/// Plays the debugger for its scope: receives the text of OutputDebugStringA.
class ScopedDebugger {
 public:
  ScopedDebugger();
  ~ScopedDebugger();
  ScopedDebugger(const ScopedDebugger&) = delete;
  ScopedDebugger& operator=(const ScopedDebugger&) = delete;

  std::string Output() const;
};

/// The priority of each running thread that has named itself, by name.
std::multimap<std::string, int> NamedThreads();

}  // namespace standin
