/*
 * Fails ZV_ASSERT checks on purpose and looks at who receives the report: the installed CrashHook,
 * a CrashCheckScope on the failing thread, or the headless form that ends the process. The
 * installed hook is shared state, so a test that swaps it in this process keeps the pointer
 * SetCrashHook first returned and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <typeinfo>

#include "support/expect_assert.h"

namespace {

class RecordingHook final : public CrashHook {
 public:
  explicit RecordingHook(CrashAnswer a) : answer(a) {}
  CrashAnswer Report(const char* text) override {
    ++calls;
    last = text;
    return answer;
  }
  CrashAnswer answer;
  int calls = 0;
  std::string last;
};

TEST(CrashReport, FailedCheckCarriesExpressionFileAndLine) {
  // Holds the number of the EXPECT_ZV_ASSERT line, so line + 2 is the failing check inside the
  // try. Adding or removing a line between them breaks the match.
  int line = __LINE__ + 1;
  EXPECT_ZV_ASSERT(ZV_ASSERT(1 + 1 == 3), "1 + 1 == 3");
  try {
    ZV_ASSERT(2 < 1);
  } catch (const AssertionFailure& e) {
    std::string t = e.what();
    EXPECT_NE(t.find("crash_test.cpp"), std::string::npos);
    EXPECT_NE(t.find("line " + std::to_string(line + 2)), std::string::npos) << t;
  }
}

TEST(CrashReport, ContinueReturnsAndIgnoreSilencesLaterReports) {
  RecordingHook cont(CrashAnswer::Continue);
  CrashHook* prev = SetCrashHook(&cont);
  ZV_ASSERT(false);
  ZV_ASSERT(true);
  EXPECT_EQ(cont.calls, 1);
  EXPECT_NE(cont.last.find("false"), std::string::npos);

  RecordingHook ignore(CrashAnswer::IgnoreAll);
  SetCrashHook(&ignore);
  ZV_ASSERT(false);
  ZV_ASSERT(false);
  EXPECT_EQ(ignore.calls, 1);
  EXPECT_TRUE(CrashReportsIgnored());
  // IgnoreAll outlasts the report that answered it: the second failure never reached the hook.
  // Clearing it here lets later checks report again.
  ResetCrashIgnore();
  SetCrashHook(prev);
}

// The slot answers the installed hook, and its headless form (the interface's
// own class) when none is: installing that form is installing none.
TEST(CrashReport, TheSlotHoldsTheInstalledHookOrTheHeadlessForm) {
  RecordingHook rec(CrashAnswer::Continue);
  CrashHook* prev = SetCrashHook(&rec);
  EXPECT_EQ(&CurrentCrashHook(), &rec);
  EXPECT_EQ(SetCrashHook(nullptr), &rec);
  CrashHook& headless = CurrentCrashHook();
  EXPECT_TRUE(typeid(headless) == typeid(CrashHook));
  EXPECT_EQ(SetCrashHook(&headless), nullptr);
  // Null again, though headless was just installed: that form counts as no hook.
  EXPECT_EQ(SetCrashHook(prev), nullptr);
}

// A check scope takes its thread's reports, the first kept, and leaves the
// hook the reports of other threads and those after it ends; scopes nest.
TEST(CrashReport, CheckScopeCollectsItsThreadsReports) {
  RecordingHook rec(CrashAnswer::Continue);
  CrashHook* prev = SetCrashHook(&rec);
  {
    CrashCheckScope outer;
    EXPECT_EQ(outer.First(), "");
    {
      CrashCheckScope inner;
      ZV_ASSERT(1 == 2);
      ZV_ASSERT(3 == 4);
      EXPECT_EQ(inner.First(), "1 == 2");
    }
    EXPECT_EQ(outer.First(), "");
    // The join completes the thread's report before rec is read. rec.calls is then 1, because
    // inner took 1 == 2 and 3 == 4.
    std::thread([] { ZV_ASSERT(5 == 6); }).join();
    EXPECT_EQ(rec.calls, 1);
    EXPECT_NE(rec.last.find("5 == 6"), std::string::npos);
    ZV_ASSERT(7 == 8);
    EXPECT_EQ(outer.First(), "7 == 8");
  }
  ZV_ASSERT(9 == 10);
  EXPECT_EQ(rec.calls, 2);
  EXPECT_NE(rec.last.find("9 == 10"), std::string::npos);
  SetCrashHook(prev);
}

TEST(CrashReportDeathTest, HaltEndsTheProgram) {
  // The threadsafe style starts the test binary afresh for the child, and the hook is removed only
  // there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SetCrashHook(nullptr);
        ZV_ASSERT(0 == 1);
      },
      "0 == 1");
}

}  // namespace
