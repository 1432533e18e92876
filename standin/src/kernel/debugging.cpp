/*
 * Stands in for a debugger and for vectored exception handling. Debug text is collected only while
 * a ScopedDebugger lives and is dropped otherwise. A raised exception goes through the registered
 * handlers in list order until one continues execution; if none does, the process aborts.
 */
#include <standin/kernel.h>

#include <algorithm>
#include <list>
#include <vector>

#include "kernel/scheduler.h"

using namespace standin::kernel;

namespace {

constexpr DWORD kThreadNamingException = 0x406D1388;

struct Debugging {
  std::optional<std::string> output;  // None while no debugger listens.
  std::list<PVECTORED_EXCEPTION_HANDLER> handlers;
};

Debugging& State() { return Immortal<Debugging>(); }

}  // namespace

namespace standin {

ScopedDebugger::ScopedDebugger() {
  const Lock lock;
  State().output.emplace();
}

ScopedDebugger::~ScopedDebugger() {
  const Lock lock;
  State().output.reset();
}

std::string ScopedDebugger::Output() const {
  const Lock lock;
  return State().output.value_or("");
}

}  // namespace standin

void OutputDebugStringA(LPCSTR text) {
  const Lock lock;
  if (State().output) State().output->append(text);
}

void RaiseException(DWORD code, DWORD, DWORD count, const ULONG_PTR* information) {
  EXCEPTION_RECORD record{.ExceptionCode = code, .NumberParameters = count, .ExceptionInformation = {}};
  // The record has a fixed array for the values, so the count must be checked before they are
  // copied.
  if (count > std::size(record.ExceptionInformation)) Misuse("RaiseException with too much information");
  std::copy_n(information, count, record.ExceptionInformation);

  // The handlers are copied under the lock and called without it, since they are the engine's
  // code. A handler may therefore add or remove handlers; that takes effect from the next
  // exception on.
  std::vector<PVECTORED_EXCEPTION_HANDLER> handlers;
  {
    const Lock lock;
    // The name is the second value, so an exception with this code must carry at least two.
    if (code == kThreadNamingException) CurrentThread().name = reinterpret_cast<const char*>(information[1]);
    handlers.assign(State().handlers.begin(), State().handlers.end());
  }
  EXCEPTION_POINTERS pointers{&record};
  // Stops at the first handler that continues, and RaiseException then returns to its caller. With
  // no handlers at all this is an unhandled exception.
  if (std::ranges::none_of(handlers,
                           [&](auto handler) { return handler(&pointers) == EXCEPTION_CONTINUE_EXECUTION; })) {
    Misuse("unhandled exception");
  }
}

void* AddVectoredExceptionHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  if (FailsWithLastError("AddVectoredExceptionHandler")) return nullptr;
  const Lock lock;
  auto& handlers = State().handlers;
  // The registration is the address of the list element. A std::list never moves its elements, so
  // it stays valid while others come and go, and a handler added twice gets two distinct
  // registrations.
  return &*handlers.insert(first ? handlers.begin() : handlers.end(), handler);
}

ULONG RemoveVectoredExceptionHandler(void* registration) {
  const Lock lock;
  // Compares addresses, not functions, so only the one registration goes. An unknown one removes
  // nothing and gives 0.
  return State().handlers.remove_if([&](const auto& handler) { return &handler == registration; }) != 0;
}
