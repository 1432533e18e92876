#include "system/trace_event_hooks.h"

#include <atomic>

namespace vozerididozirar {
namespace {

constinit std::atomic<TraceCategoryFunction> category_hook = nullptr;
constinit std::atomic<TraceEventFunction> event_hook = nullptr;

}  // namespace

void TraceEventHooks_Set(TraceCategoryFunction look_up_category, TraceEventFunction add_event) {
  category_hook = look_up_category;
  event_hook = add_event;
}

const uint8_t* TraceEventHooks_CategoryEnabled(const char* category) {
  static constexpr uint8_t kDisabled = 0;
  const TraceCategoryFunction hook = category_hook;
  return hook ? hook(category) : &kDisabled;
}

void TraceEventHooks_AddEvent(char phase, const uint8_t* category_enabled, const char* name, uint64_t id,
                              int32_t argument_count, const char** argument_names, const uint8_t* argument_types,
                              const uint64_t* argument_values, uint8_t flags, uintptr_t extra) {
  if (const TraceEventFunction hook = event_hook) {
    hook(phase, category_enabled, name, id, argument_count, argument_names, argument_types, argument_values, flags,
         extra);
  }
}

}  // namespace vozerididozirar
