// Test entry: failed internal checks throw AssertionFailure so that they fail
// the test (or are caught by tests that expect them) instead of halting.
#include <gtest/gtest.h>

#include "support/expect_assert.h"

namespace {
class ThrowingHook final : public CrashHook {
 public:
  CrashAnswer Report(const char* text) override { throw AssertionFailure(text); }
};
ThrowingHook g_hook;
}  // namespace

int main(int argc, char** argv) {
  SetCrashHook(&g_hook);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
