#include <gtest/gtest.h>

#include "allocations.h"
#include "processing/echo/echo_canceller.h"
#include "processing/gain/gain_core.h"
#include "processing/mobile_echo/mobile_echo.h"
#include "processing/noise/fixed_ns.h"

namespace vozerididozirar {
namespace {

/// Creates an instance with `create` while memory is short, and frees it with `free` should one come back.
template <typename Instance>
void ExpectRefusedWithoutMemory(int (*create)(Instance**), auto free, const char* name) {
  Instance* instance = reinterpret_cast<Instance*>(&instance);
  int result = 0;
  {
    const test::OutOfMemory no_memory;
    result = create(&instance);
  }
  EXPECT_EQ(result, -1) << name;
  EXPECT_EQ(instance, nullptr) << name;
  if (result == 0 && instance) free(instance);

  // And with memory, each is made.
  ASSERT_EQ(create(&instance), 0) << name;
  EXPECT_NE(instance, nullptr) << name;
  free(instance);
}

TEST(ProcessingCores, AreNotMadeWithoutMemory) {
  ExpectRefusedWithoutMemory(FixedNs_Create, FixedNs_Free, "noise suppressor");
  ExpectRefusedWithoutMemory(GainCore_Create, GainCore_Free, "gain core");
  ExpectRefusedWithoutMemory(MobileEcho_Create, MobileEcho_Free, "mobile echo core");
  ExpectRefusedWithoutMemory(EchoCanceller_Create, EchoCanceller_Free, "echo canceller");
}

}  // namespace
}  // namespace vozerididozirar
