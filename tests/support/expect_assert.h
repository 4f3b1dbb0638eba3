// Helpers for tests of internal checks.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "foundation/crash.h"
#include "support/testpaths.h"

// Thrown by the test crash hook in place of halting.
class AssertionFailure : public std::runtime_error {
 public:
  explicit AssertionFailure(const std::string& text) : std::runtime_error(text) {}
};

// Expects that stmt reports an internal error whose text contains expr_text.
#define EXPECT_ZV_ASSERT(stmt, expr_text)                                                     \
  do {                                                                                        \
    bool zv_thrown_ = false;                                                                  \
    try {                                                                                     \
      stmt;                                                                                   \
    } catch (const AssertionFailure& e) {                                                     \
      zv_thrown_ = true;                                                                      \
      EXPECT_NE(std::string(e.what()).find(expr_text), std::string::npos) << e.what();        \
    }                                                                                         \
    EXPECT_TRUE(zv_thrown_) << "expected an internal-error report: " << (expr_text);          \
  } while (0)

