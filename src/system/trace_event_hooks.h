#pragma once

#include <cstdint>

namespace vozerididozirar {

/// Returns a byte that is not 0 while the category is enabled.
using TraceCategoryFunction = const uint8_t* (*)(const char* category);
using TraceEventFunction = void (*)(char phase, const uint8_t* category_enabled, const char* name, uint64_t id,
                                    int32_t argument_count, const char** argument_names, const uint8_t* argument_types,
                                    const uint64_t* argument_values, uint8_t flags, uintptr_t extra);

/// Lets the embedding application receive structured trace events, on whichever thread raises them. Either may be null.
void TraceEventHooks_Set(TraceCategoryFunction look_up_category, TraceEventFunction add_event);

/// Without a hook every category is disabled.
const uint8_t* TraceEventHooks_CategoryEnabled(const char* category);

void TraceEventHooks_AddEvent(char phase, const uint8_t* category_enabled, const char* name, uint64_t id,
                              int32_t argument_count, const char** argument_names, const uint8_t* argument_types,
                              const uint64_t* argument_values, uint8_t flags, uintptr_t extra);

}  // namespace vozerididozirar
