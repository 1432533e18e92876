/*
 * Makes chosen calls fail or block on demand, and counts live objects by kind. A scoped object
 * arms a fault under a call's name, and calls that ask InjectedFault with that name meet it. A
 * fault with a code is returned to the caller, while one without holds the calling thread until it
 * is disarmed. Faults and counts are both guarded by the kernel's lock.
 */
#include <standin/kernel.h>

#include <map>

#include "kernel/scheduler.h"

namespace standin {
namespace {

using kernel::Lock;

struct Fault {
  std::string call;
  std::optional<int32_t> code;  // None for a block.
  int calls_to_pass;
  // A fault with this many hits no longer acts but stays armed, so that its hits can still be
  // read.
  int most_hits;
  int hits = 0;
};

struct Faults {
  std::map<int, Fault> armed;
  // Raised before use, so ids start at 1 and 0 is free to mean no fault. Rising ids also make the
  // map's order the order of arming.
  int last_id = 0;
};

std::map<int, Fault>& Armed() { return kernel::Immortal<Faults>().armed; }

int Arm(Fault fault) {
  const Lock lock;
  const int id = ++kernel::Immortal<Faults>().last_id;
  Armed().emplace(id, std::move(fault));
  return id;
}

void Disarm(int id) {
  const Lock lock;
  Armed().erase(id);
  // A thread blocked in InjectedFault waits for its fault to vanish and has to look again.
  kernel::WakeWaiters();
}

// The oldest fault that this call meets, or 0.
int MeetFault(std::string_view call) {
  for (auto& [id, fault] : Armed()) {
    if (fault.call != call || fault.hits == fault.most_hits) continue;
    // With two calls to pass and one hit allowed, calls 1 and 2 pass, call 3 hits and call 4
    // passes again. A call let through here goes on to later faults of the same name and counts
    // for them too.
    if (fault.calls_to_pass > 0) {
      --fault.calls_to_pass;
    } else {
      ++fault.hits;
      return id;
    }
  }
  return 0;
}

std::map<std::string, int, std::less<>>& Counts() {
  return kernel::Immortal<std::map<std::string, int, std::less<>>>();
}

}  // namespace

std::optional<int32_t> kernel::InjectedFault(std::string_view call) {
  const Lock lock;
  const int id = MeetFault(call);
  if (id == 0) return std::nullopt;
  if (const auto code = Armed().at(id).code) return code;
  // The hit was just counted, which is what WaitUntilReached waits for.
  WakeWaiters();
  // Looks the id up afresh each time, because the fault is erased while this waits. Afterwards the
  // call proceeds as if there had been no fault.
  Await("a call that the test blocks", INFINITE, [id] { return !Armed().contains(id); });
  return std::nullopt;
}

bool kernel::FailsWithLastError(std::string_view call) {
  const auto code = InjectedFault(call);
  if (code) SetLastError(static_cast<DWORD>(*code));
  return code.has_value();
}

ScopedFault::ScopedFault(std::string call, int32_t code, int after_calls, int times)
    : id_(Arm({std::move(call), code, after_calls, times})) {}

ScopedFault::~ScopedFault() { Disarm(id_); }

int ScopedFault::Hits() const {
  const Lock lock;
  return Armed().at(id_).hits;
}

ScopedBlock::ScopedBlock(std::string call, int after_calls)
    : id_(Arm({std::move(call), std::nullopt, after_calls, ScopedFault::kAlways})) {}

ScopedBlock::~ScopedBlock() { Release(); }

bool ScopedBlock::WaitUntilReached(uint32_t timeout_ms) const {
  const Lock lock;
  // A released block is no longer armed, so waiting for it can only time out.
  return kernel::Await("WaitUntilReached", timeout_ms,
                       [this] { return Armed().contains(id_) && Armed()[id_].hits > 0; });
}

// Disarming an id that is gone does nothing, so the destructor may follow an explicit release.
void ScopedBlock::Release() const { Disarm(id_); }

void kernel::CountObjects(std::string_view kind, int change) {
  const Lock lock;
  const auto entry = Counts().try_emplace(std::string(kind)).first;
  // A kind that falls back to zero is removed, so LiveObjects lists just the kinds that still have
  // a nonzero count.
  if ((entry->second += change) == 0) Counts().erase(entry);
}

std::map<std::string, int> LiveObjects() {
  const Lock lock;
  return {Counts().begin(), Counts().end()};
}

int LiveObjects(std::string_view kind) {
  const Lock lock;
  const auto entry = Counts().find(kind);
  return entry == Counts().end() ? 0 : entry->second;
}

}  // namespace standin
